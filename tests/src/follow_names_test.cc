// Following, black-box: what befalls a followed name (rotation by rename,
// removal, re-creation, lost and regained access, a directory or a FIFO in
// its place) and how each change is told.  Every wait is bounded.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"

namespace {

TEST(FollowNames, RotationByRenameAndRecreate)
{
  struct Case {
    Args mode;
    bool by_name;
  };
  Case const cases[] = {
    {{"-F"}, true},  // the default limit of idle polls
    {{"--follow=name", "--max-unchanged-stats=1"}, true},
    {{"-f"}, false},
  };
  rt::Act const rotate =
    rt::acts({rt::rename_file("f", "f.1"), rt::write_anew("f", "new\n")});
  for (auto const &k : cases) {
    SCOPED_TRACE(k.mode[0]);
    Args args = k.mode;
    args.push_back("f");
    std::vector<rt::Step> steps = {{.out = "old\n"}};
    if (k.by_name) {
      steps.push_back({.act = rotate,
                       .out = "new\n",
                       .err = "rendle: 'f' has been replaced;  following end "
                              "of new file\n"});
      // The moved file is no longer read.
      steps.push_back({.act = rt::acts({rt::append("f.1", "late\n"),
                                        rt::append("f", "more\n")}),
                       .out = "more\n"});
    } else {
      // The descriptor stays with the moved file.
      steps.push_back({.act = rt::acts({rotate, rt::append("f.1", "late\n")}),
                       .out = "late\n"});
    }
    rt::play({.files = {{"f", "old\n"}}, .args = args, .steps = steps});
  }
}

TEST(FollowNames, RemovalWithoutRetryEndsTheRun)
{
  rt::play({.files = {{"f", "a\n"}},
            .args = {"--follow=name", "--max-unchanged-stats=1", "f"},
            .steps = {{.out = "a\n"},
                      {.act = rt::remove_file("f"),
                       .err = "rendle: f: " + sys(ENOENT)
                              + "\nrendle: no files remaining\n",
                       .ends = rt::exits_with(0)}}});
}

TEST(FollowNames, RemovalAndRecreationWithRetry)
{
  rt::play(
    {.files = {{"f", "a\n"}},
     .args = {"-F", "--max-unchanged-stats=1", "f"},
     .steps = {
       {.out = "a\n"},
       // Held open so that the new file cannot get the old inode number.
       {.act = rt::acts({rt::hold_open("f"), rt::remove_file("f")}),
        .err = "rendle: 'f' has become inaccessible: " + sys(ENOENT) + "\n"},
       // Said once each, with silence in between.
       {.act = rt::write_anew("f", "back\n"),
        .out = "back\n",
        .err = "rendle: 'f' has appeared;  following end of new file\n"}}});
}

// The same without the old file held open: the new file may get the old
// one's inode number, and is then taken for it when it comes back: read
// whole, but without "has appeared".  Which it is, the test sees.
TEST(FollowNames, RecreatedWithTheRemovedFilesInodeNumber)
{
  TempDir dir;
  rt::write_file(dir / "f", "a\n");
  struct stat old_st;
  ASSERT_EQ(stat((dir / "f").c_str(), &old_st), 0);
  Child c =
    rt::start(follow_invocation(dir, {"-F", "--max-unchanged-stats=1", "f"}));
  Reaper reap{c};
  WAIT_OUT(c, "a\n");
  ASSERT_EQ(unlink((dir / "f").c_str()), 0);
  std::string err = "rendle: 'f' has become inaccessible: " + sys(ENOENT)
                    + "\n";
  WAIT_ERR(c, err);
  // The program has let the old file go; nothing else holds it.
  rt::drain(c, 0.1);
  rt::write_file(dir / "f", "back\n");
  struct stat new_st;
  ASSERT_EQ(stat((dir / "f").c_str(), &new_st), 0);
  if (new_st.st_ino != old_st.st_ino || new_st.st_dev != old_st.st_dev)
    err += "rendle: 'f' has appeared;  following end of new file\n";
  WAIT_OUT(c, "a\nback\n");
  rt::drain(c, 0.15);
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, "a\nback\n");
  EXPECT_EQ(r.err, err);
}

TEST(FollowNames, RemovalByDescriptorKeepsReadingTheFile)
{
  rt::play({.files = {{"f", "a\n"}},
            .args = {"-f", "f"},
            .steps = {{.out = "a\n"},
                      {.act =
                         [](rt::Scene &sc) {
                           int const fd =
                             open((sc.dir / "f").c_str(),
                                  O_WRONLY | O_APPEND | O_CLOEXEC);
                           ASSERT_GE(fd, 0);
                           ASSERT_EQ(unlink((sc.dir / "f").c_str()), 0);
                           ASSERT_EQ(write(fd, "still\n", 6), 6);
                           close(fd);
                         },
                       .out = "still\n"}}});
}

// Ways to make a name unreadable and readable again, each in one step so
// that the name is never missing in between.  Taking the read permission
// away does nothing for a privileged user, so the program then runs as an
// unprivileged one; a symbolic link to itself fails for everybody.
struct Inaccessible {
  char const *what;
  int errnum;
  bool needs_unprivileged;
  void (*take)(TempDir const &dir);
  void (*give)(TempDir const &dir);
};

Inaccessible const inaccessible_ways[] = {
  {"read permission", EACCES, true,
   [](TempDir const &d) { ASSERT_EQ(chmod((d / "f").c_str(), 0), 0); },
   [](TempDir const &d) { ASSERT_EQ(chmod((d / "f").c_str(), 0644), 0); }},
  {"symbolic link loop", ELOOP, false,
   [](TempDir const &d) {
     ASSERT_EQ(link((d / "f").c_str(), (d / "keep").c_str()), 0);
     ASSERT_EQ(symlink("f", (d / "loop").c_str()), 0);
     ASSERT_EQ(rename((d / "loop").c_str(), (d / "f").c_str()), 0);
   },
   [](TempDir const &d) {
     ASSERT_EQ(rename((d / "keep").c_str(), (d / "f").c_str()), 0);
   }},
};

TEST(FollowNames, InaccessibleAndAccessibleAgainWithRetry)
{
  for (auto const &w : inaccessible_ways) {
    SCOPED_TRACE(w.what);
    if (w.needs_unprivileged
        && !rt::modes_can_bind(std::string(w.what) + " taken away"))
      continue;
    rt::play(
      {.files = {{"f", "a\n"}},
       .args = {"-F", "--max-unchanged-stats=1", "f"},
       .steps = {{.out = "a\n"},
                 // The writer opens the file while it may: once the mode is
                 // taken away, an unprivileged test could no longer open it.
                 {.act = rt::acts({rt::open_writer("f"),
                                   [&w](rt::Scene &sc) { w.take(sc.dir); }}),
                  .err = "rendle: 'f' has become inaccessible: "
                         + sys(w.errnum) + "\n"},
                 // The very same file, written again from its first byte.
                 {.act =
                    rt::acts({rt::write_held("f", "b\n"), rt::close_held("f"),
                              [&w](rt::Scene &sc) { w.give(sc.dir); }}),
                  .out = "a\nb\n",
                  .err = "rendle: 'f' has become accessible\n"}},
       .unprivileged = w.needs_unprivileged});
  }
}

TEST(FollowNames, WithoutRetryEachNewErrorIsToldOnce)
{
  // g keeps the run alive while f is gone.
  rt::play({.files = {{"f", "f1\n"}, {"g", "g1\n"}},
            .args = {"--follow=name", "--max-unchanged-stats=1", "f", "g"},
            .steps = {
              {.out = "==> f <==\nf1\n\n==> g <==\ng1\n"},
              {.act = rt::remove_file("f"),
               .err = "rendle: f: " + sys(ENOENT) + "\n"},
              {.act =
                 [](rt::Scene &sc) {
                   ASSERT_EQ(symlink("f", (sc.dir / "f").c_str()), 0);
                 },
               .err = "rendle: f: " + sys(ELOOP) + "\n"},
              // Passes go by while the error stays the same.
              {.act = rt::append("g", "g2\n"), .out = "g2\n"},
              {.act = rt::acts({rt::write_anew("f.new", "f2\n"),
                                rt::rename_file("f.new", "f")}),
               .out = "\n==> f <==\nf2\n",
               .err = "rendle: 'f' has become accessible\n"},
            }});
}

TEST(FollowNames, NameReplacedByADirectoryIsGivenUp)
{
  std::string const give_up = "rendle: 'f' has been replaced with an "
                              "unrendleable file; giving up on this name\n";
  struct Case {
    Args args;
    bool ends;
  };
  Case const cases[] = {
    {{"--follow=name", "--max-unchanged-stats=1", "f"}, true},
    // Every name given up: the end for lack of files, also under --retry,
    // with the initial pass's status.
    {{"-F", "--max-unchanged-stats=1", "f"}, true},
    {{"-F", "--max-unchanged-stats=1", "f", "g"}, false},
  };
  // The first exchange, which finds whether the system can.
  rt::Act const exchange = rt::exchange("f", "d", true);
  for (auto const &k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.args));
    std::vector<rt::Step> steps;
    if (k.ends) {
      steps = {{.out = "f1\n"},
               {.act = exchange,
                .err = give_up + "rendle: no files remaining\n",
                .ends = rt::exits_with(0)}};
    } else {
      steps = {
        {.out = "==> f <==\nf1\n\n==> g <==\ng1\n"},
        {.act = exchange, .err = give_up},
        // A file under the name again is never looked at.
        {.act = rt::acts({rt::exchange("f", "d"), rt::append("f", "ignored\n"),
                          rt::append("g", "g2\n")}),
         .out = "g2\n"},
        {.act = rt::append("g", "g3\n"), .out = "g3\n"},
        {.act = rt::append("g", "g4\n"), .out = "g4\n"}};
    }
    rt::play({.files = {{"f", "f1\n"}, {"g", "g1\n"}},
              .args = k.args,
              .steps = steps,
              .setup = [](TempDir const &dir) {
                ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
              }});
  }
}

// A FIFO that takes a followed name has no offset to set: it is followed
// like a FIFO operand, and the other file goes on.
TEST(FollowNames, NameBecomesAFifo)
{
  RT_SKIP_WITH_WHOLE_SECONDS("a FIFO written in the second of its last "
                             "status is read only at its next change");
  struct Case {
    char const *what;
    bool q_at_start;  // q is a regular file first, else missing
    std::string out;  // before the FIFO
    std::string err;
  } const cases[] = {
    {"missing, then a FIFO", false, "==> a.log <==\na1\n",
     "rendle: cannot open 'q' for reading: " + sys(ENOENT)
       + "\nrendle: 'q' has appeared;  following end of new file\n"},
    {"a regular file, then a FIFO", true,
     "==> a.log <==\na1\n\n==> q <==\nq0\n",
     "rendle: 'q' has been replaced;  following end of new file\n"},
  };
  rt::Act const fifo_in_place = [](rt::Scene &sc) {
    ASSERT_EQ(mkfifo((sc.dir / "q.new").c_str(), 0600), 0);
    ASSERT_EQ(rename((sc.dir / "q.new").c_str(), (sc.dir / "q").c_str()), 0);
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::pair<std::string, std::string>> files = {
      {"a.log", "a1\n"}};
    if (k.q_at_start)
      files.push_back({"q", "q0\n"});
    rt::play(
      {.files = files,
       .args = {"-F", "--max-unchanged-stats=0", "a.log", "q"},
       .steps = {
         {.out = k.out},
         {.act = fifo_in_place, .err = k.err},
         {.act = rt::append("a.log", "a2\n"),
          .out = std::string(k.q_at_start ? "\n==> a.log <==\n" : "")
                 + "a2\n"},
         {.act = rt::acts({rt::open_writer("q"), rt::write_held("q", "q1\n")}),
          .out = "\n==> q <==\nq1\n"},
         {.act = rt::append("a.log", "a3\n"), .out = "\n==> a.log <==\na3\n"},
       }});
  }
}

size_t count_fds_once(pid_t p)
{
  std::string path = "/proc/" + std::to_string(p) + "/fd";
  DIR *d = opendir(path.c_str());
  if (d == nullptr)
    return 0;
  size_t n = 0;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.')
      n++;
  closedir(d);
  return n;
}

// A re-check holds one more descriptor for a moment; the fewest seen over
// a number of looks is what stays open.
size_t count_fds(pid_t p)
{
  size_t fewest = SIZE_MAX;
  for (int i = 0; i < 50; i++) {
    fewest = std::min(fewest, count_fds_once(p));
    rt::sleep_for(0.002);
  }
  return fewest;
}

TEST(FollowNames, NoDescriptorLeakAcrossManyRechecks)
{
  size_t baseline = 0;
  // Every idle poll re-opens f, and the missing name is tried on every
  // pass; with no pause the passes come by the thousand.
  std::vector<rt::Step> steps = {
    {.out = "==> f <==\n0\n",
     .err = "rendle: cannot open 'missing' for reading: " + sys(ENOENT)
            + "\n"},
    {.act = [&baseline](rt::Scene &s) {
      baseline = count_fds(s.run.pid);
      ASSERT_GT(baseline, 0u);
    }}};
  // Replacements close the old descriptor; the test holds the old files so
  // that no inode number comes back.  f's header was the last one written,
  // so its new files need none.
  for (int i = 1; i <= 20; i++) {
    std::string const line = std::to_string(i) + "\n";
    steps.push_back(
      {.act = rt::acts({rt::hold_open("f"), rt::write_anew("f.tmp", line),
                        rt::rename_file("f.tmp", "f")}),
       .out = line,
       .err = "rendle: 'f' has been replaced;  following end of new file\n"});
  }
  steps.push_back({.settle = 0.3});
  steps.push_back({.act = [&baseline](rt::Scene &s) {
    EXPECT_EQ(count_fds(s.run.pid), baseline);
  }});
  rt::play({.files = {{"f", "0\n"}},
            .args = {"-F", "--max-unchanged-stats=0", "f", "missing"},
            .steps = steps,
            .interval = "0"});
}

}  // namespace
