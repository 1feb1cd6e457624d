// Following, black-box: the program runs for real on files that other code
// appends to, truncates, renames, removes and re-creates while it watches.
// Every wait is bounded; the sleep interval is short so that passes come
// quickly.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "follow_harness.h"
#include "harness.h"
#include "hold.h"

namespace {

using rt::Child;
using rt::dead_pid;
using rt::follow_invocation;
using rt::In;
using rt::Invocation;
using rt::kWait;
using rt::Out;
using rt::Reaper;
using rt::Result;
using rt::spawn_sleeper;
using rt::sys;
using rt::TempDir;

using Args = std::vector<std::string>;

std::string enoent()
{
  return sys(ENOENT);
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

// ---------------------------------------------------------------------------

TEST(Follow, AppendsToOneFileInEveryMode)
{
  std::vector<Args> modes = {
    {"-f"},
    {"--follow=descriptor"},
    {"-F"},
    {"--follow=name", "--max-unchanged-stats=0"},
    {"-f", "-s", "0"},
  };
  for (auto const &mode : modes) {
    SCOPED_TRACE(mode[0] + " " + mode.back());
    TempDir dir;
    rt::write_file(dir / "f", "1\n2\n");
    Args args = mode;
    args.push_back("f");
    Child c = rt::start(follow_invocation(dir, args));
    Reaper reap{c};
    std::string const initial = "1\n2\n";
    WAIT_OUT(c, initial);
    rt::append_file(dir / "f", "3\n");
    WAIT_OUT(c, initial + "3\n");
    // Without a newline, and a piece larger than one read buffer.
    std::string const big(5000, 'x');
    rt::append_file(dir / "f", "part");
    WAIT_OUT(c, initial + "3\npart");
    rt::append_file(dir / "f", big);
    WAIT_OUT(c, initial + "3\npart" + big);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, initial + "3\npart" + big);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.signal, SIGTERM);
  }
}

TEST(Follow, HeadersFollowTheLastFileWritten)
{
  TempDir dir;
  rt::write_file(dir / "a", "a1\n");
  rt::write_file(dir / "b", "b1\n");
  Child c = rt::start(follow_invocation(dir, {"-f", "a", "b"}));
  Reaper reap{c};
  std::string expected = "==> a <==\na1\n\n==> b <==\nb1\n";
  WAIT_OUT(c, expected);

  // b's header came last, so a's first data gets a header of its own; more
  // data to the same file does not.
  struct Step {
    char const *file;
    char const *data;
    char const *written;
  };
  Step const steps[] = {
    {"a", "a2\n", "\n==> a <==\na2\n"}, {"a", "a3\n", "a3\n"},
    {"b", "b2\n", "\n==> b <==\nb2\n"}, {"b", "b3\n", "b3\n"},
    {"a", "a4\n", "\n==> a <==\na4\n"},
  };
  for (auto const &s : steps) {
    rt::append_file(dir / s.file, s.data);
    expected += s.written;
    WAIT_OUT(c, expected);
  }

  // A truncated file is a switch like any other: b's next data comes under
  // b's header although a was written last.
  ASSERT_EQ(truncate((dir / "b").c_str(), 0), 0);
  WAIT_ERR(c, "rendle: b: file truncated\n");
  expected += "\n==> b <==\n";
  WAIT_OUT(c, expected);
  rt::append_file(dir / "b", "new b\n");
  expected += "new b\n";
  WAIT_OUT(c, expected);

  Result r = rt::stop(c);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "rendle: b: file truncated\n");
}

TEST(Follow, HeadersCanBeTurnedOffOrForced)
{
  struct Case {
    Args args;
    std::string initial;
    std::string after_append;
  };
  Case const cases[] = {
    {{"-q", "-f", "a", "b"}, "a1\nb1\n", "a2\n"},
    {{"-v", "-f", "a"}, "==> a <==\na1\n", "a2\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.args[0]);
    TempDir dir;
    rt::write_file(dir / "a", "a1\n");
    rt::write_file(dir / "b", "b1\n");
    Child c = rt::start(follow_invocation(dir, k.args));
    Reaper reap{c};
    WAIT_OUT(c, k.initial);
    rt::append_file(dir / "a", "a2\n");
    WAIT_OUT(c, k.initial + k.after_append);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, k.initial + k.after_append);
    EXPECT_EQ(r.err, "");
  }
}

// The file f, "0123456789\n", followed with ARGS; once the program has
// written INITIAL, CHANGE is made, and once it is seen, REFILL appended.
struct Refill {
  char const *what;
  Args args;
  std::string initial;
  off_t new_size;      // truncated to this size; -1: not truncated
  std::string refill;  // appended once the change was seen
  std::string written;
  std::string err;
};

void follow_refilled(Refill const &k)
{
  SCOPED_TRACE(k.what);
  TempDir dir;
  rt::write_file(dir / "f", "0123456789\n");
  Child c = rt::start(follow_invocation(dir, k.args));
  Reaper reap{c};
  WAIT_OUT(c, k.initial);
  if (k.new_size >= 0) {
    ASSERT_EQ(truncate((dir / "f").c_str(), k.new_size), 0);
    WAIT_ERR(c, k.err);
  } else {
    rt::drain(c, 0.2);
  }
  rt::append_file(dir / "f", k.refill);
  WAIT_OUT(c, k.initial + k.written);
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, k.initial + k.written);
  EXPECT_EQ(r.err, k.err);
}

TEST(Follow, TruncationReadsTheFileFromItsStart)
{
  std::string const truncated = "rendle: f: file truncated\n";
  Refill const cases[] = {
    {"to zero",
     {"-f", "f"},
     "0123456789\n",
     0,
     "fresh\n",
     "fresh\n",
     truncated},
    // What is left below the new size may be new data: it comes out again.
    {"to a smaller size",
     {"-f", "f"},
     "0123456789\n",
     4,
     "late\n",
     "0123late\n",
     truncated},
  };
  for (auto const &k : cases)
    follow_refilled(k);
}

// A start past the end took nothing away: what the file gains is new,
// below the start position or beyond it, none of its first bytes come out,
// and nothing is called a truncation.
TEST(Follow, StartPastTheEndWritesOnlyWhatIsAppended)
{
  Refill const cases[] = {
    {"below the start",
     {"-f", "-c", "+20", "f"},
     "",
     -1,
     "late\n",
     "late\n",
     ""},
    {"past the start",
     {"-f", "-c", "+20", "f"},
     "",
     -1,
     "longer than the start\n",
     "longer than the start\n",
     ""},
  };
  for (auto const &k : cases)
    follow_refilled(k);
}

// A file that grows while its status is taken after the initial output:
// what came before the status is read at once, and what came after it is
// no start past the end, so none of it comes out twice.
TEST(Follow, GrowingAroundTheStatusAfterTheInitialOutput)
{
  auto const a_status = [](pid_t, rt::Syscall const &call) {
    return rt::takes_status(call);
  };
  auto const a_read = [](pid_t, rt::Syscall const &call) {
    return call.entry.nr == SYS_read;
  };
  for (Args const &args : {Args{"-c", "+1"}, Args{"-n", "+1"}, Args{"-n", "3"},
                           Args{"-c", "3"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    TempDir dir;
    rt::write_file(dir / "log", "x\n");
    Invocation how = follow_invocation(dir, {"-f"});
    how.args.insert(how.args.end(), args.begin(), args.end());
    how.args.push_back("log");
    how.traced = true;
    Child t = rt::start(how);
    Reaper reap{t};
    // After the open, the first status is the extraction's; the second is
    // taken once the initial output is written, and the read after it
    // drains the rest.
    bool const held = rt::hold_at_each(
      t,
      {{[](pid_t p, rt::Syscall const &call) {
          return rt::opens(p, call, "log");
        },
        1, [] {}},
       {a_status, 2, [&] { rt::append_file(dir / "log", "a\n"); }},
       {a_read, 1, [&] { rt::append_file(dir / "log", "b\n"); }}},
      20);
    ASSERT_TRUE(held) << "never came to the status\nerr: " << t.err_buf;
    WAIT_OUT(t, "x\na\nb\n");
    rt::append_file(dir / "log", "c\n");
    WAIT_OUT(t, "x\na\nb\nc\n");
    Result const r = rt::stop(t);
    EXPECT_EQ(r.out, "x\na\nb\nc\n");
    EXPECT_EQ(r.err, "");
  }
}

// The writer empties the file and writes on before the next poll (a
// copy-and-truncate rotation): with the program stopped meanwhile, nothing
// the file holds afterwards may be skipped, and with headers on it comes
// under its own file's header.
TEST(Follow, TruncatedAndRefilledBetweenTwoPolls)
{
  struct Case {
    char const *what;
    Args operands;
    std::string initial;
    std::string written;
  };
  Case const cases[] = {
    {"one file", {"f"}, "0123456789\nabcdefghij\n", "new 1\nnew 2\n"},
    {"headers",
     {"f", "g"},
     "==> f <==\n0123456789\nabcdefghij\n\n==> g <==\ng\n",
     "\n==> f <==\nnew 1\nnew 2\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    rt::write_file(dir / "f", "0123456789\nabcdefghij\n");
    rt::write_file(dir / "g", "g\n");
    Args args = {"-f"};
    args.insert(args.end(), k.operands.begin(), k.operands.end());
    Child c = rt::start(follow_invocation(dir, args));
    Reaper reap{c};
    WAIT_OUT(c, k.initial);
    ASSERT_EQ(kill(c.pid, SIGSTOP), 0);
    rt::write_file(dir / "f", "new 1\n");
    rt::append_file(dir / "f", "new 2\n");
    ASSERT_EQ(kill(c.pid, SIGCONT), 0);
    WAIT_ERR(c, "rendle: f: file truncated\n");
    WAIT_OUT(c, k.initial + k.written);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, k.initial + k.written);
    EXPECT_EQ(r.err, "rendle: f: file truncated\n");
  }
}

TEST(Follow, StatusChangeWithoutDataWritesOnlyAHeader)
{
  struct Case {
    char const *what;
    void (*change)(std::string const &path);
  };
  Case const cases[] = {
    {"chmod",
     [](std::string const &p) { ASSERT_EQ(chmod(p.c_str(), 0640), 0); }},
    {"touch",
     [](std::string const &p) {
       struct timespec const times[2] = {{1000000000, 0}, {1000000000, 0}};
       ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
     }},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    rt::write_file(dir / "a", "a1\n");
    rt::write_file(dir / "b", "b1\n");
    Child c = rt::start(follow_invocation(dir, {"-f", "a", "b"}));
    Reaper reap{c};
    std::string expected = "==> a <==\na1\n\n==> b <==\nb1\n";
    WAIT_OUT(c, expected);
    k.change(dir / "a");
    expected += "\n==> a <==\n";
    WAIT_OUT(c, expected);
    // a is current now: its data comes without another header.
    rt::append_file(dir / "a", "a2\n");
    expected += "a2\n";
    WAIT_OUT(c, expected);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Follow, RotationByRenameAndRecreate)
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
  for (auto const &k : cases) {
    SCOPED_TRACE(k.mode[0]);
    TempDir dir;
    rt::write_file(dir / "f", "old\n");
    Args args = k.mode;
    args.push_back("f");
    Child c = rt::start(follow_invocation(dir, args));
    Reaper reap{c};
    WAIT_OUT(c, "old\n");
    ASSERT_EQ(rename((dir / "f").c_str(), (dir / "f.1").c_str()), 0);
    rt::write_file(dir / "f", "new\n");
    std::string expected;
    std::string err;
    if (k.by_name) {
      err = "rendle: 'f' has been replaced;  following end of new file\n";
      WAIT_ERR(c, err);
      WAIT_OUT(c, "old\nnew\n");
      // The moved file is no longer read.
      rt::append_file(dir / "f.1", "late\n");
      rt::append_file(dir / "f", "more\n");
      expected = "old\nnew\nmore\n";
    } else {
      // The descriptor stays with the moved file.
      rt::append_file(dir / "f.1", "late\n");
      expected = "old\nlate\n";
    }
    WAIT_OUT(c, expected);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, err);
  }
}

TEST(Follow, RemovalWithoutRetryEndsTheRun)
{
  TempDir dir;
  rt::write_file(dir / "f", "a\n");
  Child c = rt::start(
    follow_invocation(dir, {"--follow=name", "--max-unchanged-stats=1", "f"}));
  Reaper reap{c};
  WAIT_OUT(c, "a\n");
  ASSERT_EQ(unlink((dir / "f").c_str()), 0);
  Result r = rt::wait_exit(c, kWait);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "a\n");
  EXPECT_EQ(r.err,
            "rendle: f: " + enoent() + "\nrendle: no files remaining\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Follow, RemovalAndRecreationWithRetry)
{
  TempDir dir;
  rt::write_file(dir / "f", "a\n");
  Child c =
    rt::start(follow_invocation(dir, {"-F", "--max-unchanged-stats=1", "f"}));
  Reaper reap{c};
  WAIT_OUT(c, "a\n");
  // Held open so that the new file cannot get the old inode number.
  int const hold = open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(hold, 0);
  ASSERT_EQ(unlink((dir / "f").c_str()), 0);
  std::string err = "rendle: 'f' has become inaccessible: " + enoent() + "\n";
  WAIT_ERR(c, err);
  rt::write_file(dir / "f", "back\n");
  // Said once each, with silence in between.
  err += "rendle: 'f' has appeared;  following end of new file\n";
  WAIT_ERR(c, err);
  WAIT_OUT(c, "a\nback\n");
  Result r = rt::stop(c);
  close(hold);
  EXPECT_EQ(r.out, "a\nback\n");
  EXPECT_EQ(r.err, err);
}

TEST(Follow, RemovalByDescriptorKeepsReadingTheFile)
{
  TempDir dir;
  rt::write_file(dir / "f", "a\n");
  Child c = rt::start(follow_invocation(dir, {"-f", "f"}));
  Reaper reap{c};
  WAIT_OUT(c, "a\n");
  int const fd = open((dir / "f").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink((dir / "f").c_str()), 0);
  ASSERT_EQ(write(fd, "still\n", 6), 6);
  close(fd);
  WAIT_OUT(c, "a\nstill\n");
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, "a\nstill\n");
  EXPECT_EQ(r.err, "");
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

TEST(Follow, InaccessibleAndAccessibleAgainWithRetry)
{
  for (auto const &w : inaccessible_ways) {
    SCOPED_TRACE(w.what);
    if (w.needs_unprivileged
        && !rt::modes_can_bind(std::string(w.what) + " taken away"))
      continue;
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    rt::write_file(dir / "f", "a\n");
    Invocation s =
      follow_invocation(dir, {"-F", "--max-unchanged-stats=1", "f"});
    s.unprivileged = w.needs_unprivileged;
    Child c = rt::start(s);
    Reaper reap{c};
    WAIT_OUT(c, "a\n");
    w.take(dir);
    std::string err = "rendle: 'f' has become inaccessible: " + sys(w.errnum)
                      + "\n";
    WAIT_ERR(c, err);
    rt::append_file(w.errnum == ELOOP ? dir / "keep" : dir / "f", "b\n");
    w.give(dir);
    err += "rendle: 'f' has become accessible\n";
    WAIT_ERR(c, err);
    // The very same file, written again from its first byte.
    WAIT_OUT(c, "a\na\nb\n");
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, "a\na\nb\n");
    EXPECT_EQ(r.err, err);
  }
}

TEST(Follow, WithoutRetryEachNewErrorIsToldOnce)
{
  TempDir dir;
  rt::write_file(dir / "f", "f1\n");
  rt::write_file(dir / "g", "g1\n");
  // g keeps the run alive while f is gone.
  Child c = rt::start(follow_invocation(
    dir, {"--follow=name", "--max-unchanged-stats=1", "f", "g"}));
  Reaper reap{c};
  std::string out = "==> f <==\nf1\n\n==> g <==\ng1\n";
  WAIT_OUT(c, out);
  ASSERT_EQ(unlink((dir / "f").c_str()), 0);
  std::string err = "rendle: f: " + enoent() + "\n";
  WAIT_ERR(c, err);
  ASSERT_EQ(symlink("f", (dir / "f").c_str()), 0);
  err += "rendle: f: " + sys(ELOOP) + "\n";
  WAIT_ERR(c, err);
  // Passes go by while the error stays the same.
  rt::append_file(dir / "g", "g2\n");
  out += "g2\n";
  WAIT_OUT(c, out);
  rt::write_file(dir / "f.new", "f2\n");
  ASSERT_EQ(rename((dir / "f.new").c_str(), (dir / "f").c_str()), 0);
  err += "rendle: 'f' has become accessible\n";
  WAIT_ERR(c, err);
  out += "\n==> f <==\nf2\n";
  WAIT_OUT(c, out);
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

TEST(Follow, NameReplacedByADirectoryIsGivenUp)
{
  std::string const give_up = "rendle: 'f' has been replaced with an "
                              "unrendleable file; giving up on this name\n";
  struct Case {
    Args args;
    bool ends;
  };
  Case const cases[] = {
    {{"--follow=name", "--max-unchanged-stats=1", "f"}, true},
    {{"-F", "--max-unchanged-stats=1", "f", "g"}, false},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.args[0]);
    TempDir dir;
    rt::write_file(dir / "f", "f1\n");
    rt::write_file(dir / "g", "g1\n");
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    Child c = rt::start(follow_invocation(dir, k.args));
    Reaper reap{c};
    std::string out = k.ends ? "f1\n" : "==> f <==\nf1\n\n==> g <==\ng1\n";
    WAIT_OUT(c, out);
    // In one step, so that the name is never missing in between.
    if (renameat2(AT_FDCWD, (dir / "f").c_str(), AT_FDCWD, (dir / "d").c_str(),
                  RENAME_EXCHANGE)
        != 0) {
      rt::stop(c);
      RT_CANNOT_RUN("no atomic exchange here: " << strerror(errno));
    }
    if (k.ends) {
      Result r = rt::wait_exit(c, kWait);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.out, out);
      EXPECT_EQ(r.err, give_up + "rendle: no files remaining\n");
      EXPECT_EQ(r.status, 0);
      continue;
    }
    WAIT_ERR(c, give_up);
    // A file under the name again is never looked at.
    ASSERT_EQ(renameat2(AT_FDCWD, (dir / "f").c_str(), AT_FDCWD,
                        (dir / "d").c_str(), RENAME_EXCHANGE),
              0);
    rt::append_file(dir / "f", "ignored\n");
    for (char const *line : {"g2\n", "g3\n", "g4\n"}) {
      rt::append_file(dir / "g", line);
      out += line;
      WAIT_OUT(c, out);
    }
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, give_up);
  }
}

// A FIFO that takes a followed name has no offset to set: it is followed
// like a FIFO operand, and the other file goes on.
TEST(Follow, NameBecomesAFifo)
{
  struct Case {
    char const *what;
    bool q_at_start;  // q is a regular file first, else missing
    std::string out;  // before the FIFO
    std::string err;
  } const cases[] = {
    {"missing, then a FIFO", false, "==> a.log <==\na1\n",
     "rendle: cannot open 'q' for reading: " + enoent()
       + "\nrendle: 'q' has appeared;  following end of new file\n"},
    {"a regular file, then a FIFO", true,
     "==> a.log <==\na1\n\n==> q <==\nq0\n",
     "rendle: 'q' has been replaced;  following end of new file\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    rt::write_file(dir / "a.log", "a1\n");
    if (k.q_at_start)
      rt::write_file(dir / "q", "q0\n");
    Child c = rt::start(
      follow_invocation(dir, {"-F", "--max-unchanged-stats=0", "a.log", "q"}));
    Reaper reap{c};
    WAIT_OUT(c, k.out);
    ASSERT_EQ(mkfifo((dir / "q.new").c_str(), 0600), 0);
    ASSERT_EQ(rename((dir / "q.new").c_str(), (dir / "q").c_str()), 0);
    WAIT_ERR(c, k.err);
    rt::append_file(dir / "a.log", "a2\n");
    std::string out = k.out + (k.q_at_start ? "\n==> a.log <==\n" : "")
                      + "a2\n";
    WAIT_OUT(c, out);
    int const w = rt::open_fifo_writer(dir / "q");
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, "q1\n", 3), 3);
    out += "\n==> q <==\nq1\n";
    WAIT_OUT(c, out);
    rt::append_file(dir / "a.log", "a3\n");
    out += "\n==> a.log <==\na3\n";
    WAIT_OUT(c, out);
    close(w);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, k.err);
  }
}

TEST(Follow, NameMissingAtTheStart)
{
  std::string const cannot_open =
    "rendle: cannot open 'missing' for reading: " + enoent() + "\n";
  std::string const appeared =
    "rendle: 'missing' has appeared;  following end of new file\n";
  struct Case {
    Args args;
    std::string initial;
    std::string later;  // after "hello\n" and then "more\n" are written
    std::string warning = "";
  };
  Case const cases[] = {
    // Every mode re-tries a name that has no descriptor.
    {{"-f", "missing", "g"},
     "==> g <==\ng\n",
     "\n==> missing <==\nhello\nmore\n"},
    {{"--follow=name", "missing", "g"},
     "==> g <==\ng\n",
     "\n==> missing <==\nhello\nmore\n"},
    {{"-F", "missing"}, "", "hello\nmore\n"},
    // One operand by descriptor: read in blocking mode once it is there.
    {{"-f", "--retry", "missing"},
     "",
     "hello\nmore\n",
     "rendle: warning: --retry only effective for the initial open\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.args[0] + " " + k.args[1]);
    TempDir dir;
    rt::write_file(dir / "g", "g\n");
    Child c = rt::start(follow_invocation(dir, k.args));
    Reaper reap{c};
    WAIT_ERR(c, k.warning + cannot_open);
    WAIT_OUT(c, k.initial);
    rt::write_file(dir / "missing", "hello\n");
    WAIT_ERR(c, k.warning + cannot_open + appeared);
    WAIT_OUT(c, k.initial + k.later.substr(0, k.later.size() - 5));
    rt::append_file(dir / "missing", "more\n");
    WAIT_OUT(c, k.initial + k.later);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, k.initial + k.later);
    EXPECT_EQ(r.err, k.warning + cannot_open + appeared);
  }
}

// An operand that could not be opened wrote no header, so its first data
// needs one: the file shown last is the one whose header came last.
TEST(Follow, LateOperandGetsItsHeader)
{
  for (char const *mode : {"-F", "-f"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    rt::write_file(dir / "a", "a1\n");
    Child c = rt::start(follow_invocation(dir, {mode, "a", "b"}));
    Reaper reap{c};
    std::string const err = "rendle: cannot open 'b' for reading: " + enoent()
                            + "\n";
    WAIT_ERR(c, err);
    WAIT_OUT(c, "==> a <==\na1\n");
    rt::write_file(dir / "b", "b1\n");
    std::string const appeared =
      err + "rendle: 'b' has appeared;  following end of new file\n";
    WAIT_ERR(c, appeared);
    std::string out = "==> a <==\na1\n\n==> b <==\nb1\n";
    WAIT_OUT(c, out);
    rt::append_file(dir / "a", "a2\n");
    out += "\n==> a <==\na2\n";
    WAIT_OUT(c, out);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, appeared);
  }
}

// A single operand that was missing at the start would have been read by
// waiting in read(), as a FIFO is; once it is a regular file it is polled,
// so that its truncation is seen and what it holds afterwards written.
TEST(Follow, LateSingleOperandIsPolled)
{
  TempDir dir;
  Child c = rt::start(follow_invocation(dir, {"-f", "--retry", "late"}));
  Reaper reap{c};
  std::string err = "rendle: warning: --retry only effective for the initial "
                    "open\nrendle: cannot open 'late' for reading: "
                    + enoent() + "\n";
  WAIT_ERR(c, err);
  rt::write_file(dir / "late", "first line\nsecond\n");
  err += "rendle: 'late' has appeared;  following end of new file\n";
  WAIT_ERR(c, err);
  WAIT_OUT(c, "first line\nsecond\n");
  // Emptied and refilled before the next poll.
  ASSERT_EQ(kill(c.pid, SIGSTOP), 0);
  rt::write_file(dir / "late", "ab\n");
  ASSERT_EQ(kill(c.pid, SIGCONT), 0);
  err += "rendle: late: file truncated\n";
  WAIT_ERR(c, err);
  WAIT_OUT(c, "first line\nsecond\nab\n");
  rt::append_file(dir / "late", "cd\n");
  WAIT_OUT(c, "first line\nsecond\nab\ncd\n");
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, "first line\nsecond\nab\ncd\n");
  EXPECT_EQ(r.err, err);
}

TEST(Follow, NothingLeftToFollowEndsWithStatusOfTheInitialPass)
{
  TempDir dir;
  Result r = rt::run(follow_invocation(dir, {"-f", "missing"}));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "rendle: cannot open 'missing' for reading: " + enoent()
                     + "\nrendle: no files remaining\n");
  EXPECT_EQ(r.status, 1);
}

// -F keeps trying a missing name, but a name given up never comes back:
// once every name is given up the run ends as -f does.
TEST(Follow, NothingLeftToFollowByName)
{
  std::string const cannot =
    ": cannot follow end of this type of file; giving up on this name\n";
  struct Case {
    char const *what;
    std::string operand;
    std::string err;
  } const cases[] = {
    {"a directory", "d",
     "rendle: error reading 'd': " + sys(EISDIR) + "\nrendle: d" + cannot},
    {"a block device", "/dev/loop0", "rendle: /dev/loop0" + cannot},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    struct stat st;
    if (k.operand[0] == '/'
        && (stat(k.operand.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)
            || access(k.operand.c_str(), R_OK) != 0)) {
      rt::skipped_part("no readable block device " + k.operand + " here");
      continue;
    }
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    Invocation s = follow_invocation(dir, {"-F", k.operand});
    s.timeout = kWait;
    Result r = rt::run(s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, k.err + "rendle: no files remaining\n");
    EXPECT_EQ(r.status, 1);
  }
}

// A directory cannot be followed: after its own read error it is given up,
// and the other operands are followed as before.
TEST(Follow, DirectoryOperandIsGivenUp)
{
  std::string const failed =
    "rendle: error reading 'd': " + sys(EISDIR)
    + "\nrendle: d: cannot follow end of this type of file; giving up on this "
      "name\n";
  {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    Result r = rt::run(follow_invocation(dir, {"-f", "d"}));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, failed + "rendle: no files remaining\n");
    EXPECT_EQ(r.status, 1);
  }
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
  rt::write_file(dir / "g", "g1\n");
  Child c = rt::start(follow_invocation(dir, {"-f", "d", "g"}));
  Reaper reap{c};
  std::string expected = "==> d <==\n\n==> g <==\ng1\n";
  WAIT_OUT(c, expected);
  rt::append_file(dir / "g", "g2\n");
  expected += "g2\n";
  WAIT_OUT(c, expected);
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, failed);
}

TEST(Follow, FifoOperandWithWritersThatComeAndGo)
{
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "p").c_str(), 0644), 0);
  Child c = rt::start(follow_invocation(dir, {"-f", "p"}));
  Reaper reap{c};
  std::string expected;
  std::string const pieces[] = {"one\n", "two\n",
                                std::string(3000, 'z') + "\n"};
  for (std::string const &piece : pieces) {
    int const w = rt::open_fifo_writer(dir / "p");
    ASSERT_GE(w, 0) << strerror(errno);
    ASSERT_EQ(write(w, piece.data(), piece.size()),
              static_cast<ssize_t>(piece.size()));
    expected += piece;
    // The first writer's data is the initial output, which needs its end.
    if (expected == piece)
      close(w);
    WAIT_OUT(c, expected);
    if (expected != piece)
      close(w);
  }
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

TEST(Follow, PipedStandardInputIsNotFollowed)
{
  TempDir dir;
  Invocation s = follow_invocation(dir, {"-f"});
  s.in = In::Data;
  s.input = "in1\nin2\n";
  s.timeout = kWait;
  Result r = rt::run(s);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "in1\nin2\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Follow, PipedStandardInputBesideAFile)
{
  TempDir dir;
  rt::write_file(dir / "f", "f1\n");
  Invocation s = follow_invocation(dir, {"-f", "-", "f"});
  s.in = In::Data;
  s.input = "in\n";
  Child c = rt::start(s);
  Reaper reap{c};
  std::string out = "==> standard input <==\nin\n\n==> f <==\nf1\n";
  WAIT_OUT(c, out);
  rt::append_file(dir / "f", "f2\n");
  out += "f2\n";
  WAIT_OUT(c, out);
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "");
}

TEST(Follow, PipedStandardInputKeepsTheRunAlive)
{
  // The given-up standard input still holds its descriptor, so a missing
  // name goes on being tried instead of "no files remaining".
  TempDir dir;
  Invocation s = follow_invocation(dir, {"-f", "-", "missing"});
  s.in = In::Data;
  s.input = "in\n";
  Child c = rt::start(s);
  Reaper reap{c};
  std::string const cannot_open =
    "rendle: cannot open 'missing' for reading: " + enoent() + "\n";
  WAIT_ERR(c, cannot_open);
  WAIT_OUT(c, "==> standard input <==\nin\n");
  rt::write_file(dir / "missing", "m\n");
  std::string const err =
    cannot_open
    + "rendle: 'missing' has appeared;  following end of new file\n";
  WAIT_ERR(c, err);
  // The missing operand's header was never written: it comes before its
  // first data.
  std::string const out = "==> standard input <==\nin\n\n==> missing <==\nm\n";
  WAIT_OUT(c, out);
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

TEST(Follow, WatchedProcessThatExits)
{
  TempDir dir;
  rt::write_file(dir / "f", "a\n");
  rt::Helper writer{spawn_sleeper()};
  ASSERT_GT(writer.pid, 0);
  Child c = rt::start(follow_invocation(
    dir, {"-f", "--pid=" + std::to_string(writer.pid), "f"}));
  Reaper reap{c};
  WAIT_OUT(c, "a\n");
  rt::append_file(dir / "f", "b\n");
  WAIT_OUT(c, "a\nb\n");
  // What the writer left just before it died is still written.
  rt::append_file(dir / "f", "last words\n");
  rt::end_helper(writer);
  Result r = rt::wait_exit(c, kWait);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "a\nb\nlast words\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A shell starts the writer in the background and becomes the program
// (exec), so the writer is the program's own child: when it ends it stays a
// zombie, which the existence probe alone takes for a live process.
TEST(Follow, WatchedProcessThatIsTheProgramsOwnChild)
{
  TempDir dir;
  rt::write_file(dir / "log", "");
  Invocation s;
  s.shell = "for i in 1 2 3; do echo $i; sleep 0.05; done >> log &"
            " exec \"$0\" -f -s 0.05 --pid=$! log";
  s.cwd = dir.path;
  Child c = rt::start(s);
  Reaper reap{c};
  Result r = rt::wait_exit(c, kWait);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "1\n2\n3\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Follow, WatchedProcessThatNeverExisted)
{
  pid_t const gone = dead_pid();
  ASSERT_GT(gone, 0);
  struct Case {
    Args operands;
    std::string out;
    std::string err;
    int status;
  };
  Case const cases[] = {
    {{"f"}, "a\n", "", 0},
    // The status is that of the initial pass.
    {{"f", "missing"},
     "==> f <==\na\n",
     "rendle: cannot open 'missing' for reading: " + enoent() + "\n",
     1},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.operands.size());
    TempDir dir;
    rt::write_file(dir / "f", "a\n");
    Args args = {"-f", "--pid=" + std::to_string(gone)};
    args.insert(args.end(), k.operands.begin(), k.operands.end());
    Invocation s = follow_invocation(dir, args);
    s.timeout = kWait;
    Result r = rt::run(s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, k.out);
    EXPECT_EQ(r.err, k.err);
    EXPECT_EQ(r.status, k.status);
  }
}

TEST(Follow, WatchedProcessAliveKeepsFollowing)
{
  // Process 1 lives; without the right to signal it, it still counts as
  // alive.
  TempDir dir;
  rt::write_file(dir / "f", "a\n");
  Child c = rt::start(follow_invocation(dir, {"-f", "--pid=1", "f"}));
  Reaper reap{c};
  WAIT_OUT(c, "a\n");
  rt::append_file(dir / "f", "b\n");
  WAIT_OUT(c, "a\nb\n");
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, "a\nb\n");
  EXPECT_EQ(r.signal, SIGTERM);
}

// The state of process P in /proc, or 0.
char proc_state(pid_t p)
{
  std::string const stat =
    rt::read_file("/proc/" + std::to_string(p) + "/stat");
  size_t const paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size()
           ? 0
           : stat[paren + 2];
}

// A watched process of the test's own, never the program's child, that
// ends and is left unreaped: a zombie is dead, whether it was one before the
// start or became one while followed; what was appended before is written.
TEST(Follow, WatchedProcessThatIsAZombie)
{
  if (proc_state(getpid()) == 0)
    RT_CANNOT_RUN("no /proc here to tell a zombie by");
  for (bool const dies_later : {false, true}) {
    SCOPED_TRACE(dies_later ? "dies while followed" : "a zombie at the start");
    TempDir dir;
    rt::write_file(dir / "f", "a\n");
    pid_t const writer = rt::spawn_sleeper();
    ASSERT_GT(writer, 0);
    struct Reap {
      pid_t p;
      ~Reap()
      {
        rt::kill_and_reap(p);
      }
    } reap_writer{writer};
    auto become_zombie = [&] {
      kill(writer, SIGKILL);
      for (int i = 0; i < 500 && proc_state(writer) != 'Z'; i++)
        rt::sleep_for(0.01);
      return proc_state(writer) == 'Z';
    };
    if (!dies_later) {
      ASSERT_TRUE(become_zombie());
    }
    Child c = rt::start(rt::follow_invocation(
      dir, {"-f", "--pid=" + std::to_string(writer), "f"}));
    Reaper reap{c};
    std::string out = "a\n";
    if (dies_later) {
      WAIT_OUT(c, out);
      rt::append_file(dir / "f", "last words\n");
      out += "last words\n";
      ASSERT_TRUE(become_zombie());
    }
    Result r = rt::wait_exit(c, kWait);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Follow, NoDescriptorLeakAcrossManyRechecks)
{
  TempDir dir;
  rt::write_file(dir / "f", "0\n");
  // Every idle poll re-opens f, and the missing name is tried on every
  // pass; with no pause the passes come by the thousand.
  Child c = rt::start(follow_invocation(
    dir, {"-F", "--max-unchanged-stats=0", "-s", "0", "f", "missing"}));
  Reaper reap{c};
  WAIT_OUT(c, "==> f <==\n0\n");
  size_t const baseline = count_fds(c.pid);
  ASSERT_GT(baseline, 0u);

  // Replacements close the old descriptor; the test holds the old files so
  // that no inode number comes back.
  std::vector<int> held;
  // f's header was the last one written, so its new files need none.
  std::string out = "==> f <==\n0\n";
  std::string err = "rendle: cannot open 'missing' for reading: " + enoent()
                    + "\n";
  for (int i = 1; i <= 20; i++) {
    held.push_back(open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    rt::write_file(dir / "f.tmp", std::to_string(i) + "\n");
    ASSERT_EQ(rename((dir / "f.tmp").c_str(), (dir / "f").c_str()), 0);
    err += "rendle: 'f' has been replaced;  following end of new file\n";
    out += std::to_string(i) + "\n";
    WAIT_ERR(c, err);
    WAIT_OUT(c, out);
  }
  rt::drain(c, 0.3);
  EXPECT_EQ(count_fds(c.pid), baseline);
  for (int fd : held)
    close(fd);
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

TEST(Follow, SoakEveryAppendedByteExactlyOnce)
{
  std::vector<Args> modes = {
    {"-f"},
    // Same-file re-checks on every idle poll must not disturb the reading.
    {"--follow=name", "--max-unchanged-stats=0"},
  };
  for (auto const &mode : modes) {
    SCOPED_TRACE(mode[0]);
    TempDir dir;
    std::mt19937 rng(12345);
    std::string appended = "start\n";
    rt::write_file(dir / "f", appended);
    Args args = mode;
    args.insert(args.end(), {"-s", "0.01", "-c", "+1", "f"});
    Invocation s = follow_invocation(dir, args);
    s.out = Out::File;
    s.out_path = dir / "out";
    Child c = rt::start(s);
    Reaper reap{c};

    int const fd = open((dir / "f").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::uniform_int_distribution<int> size(1, 4000);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pause_us(0, 400);
    auto const until = std::chrono::steady_clock::now()
                       + std::chrono::milliseconds(2000);
    std::string piece;
    while (std::chrono::steady_clock::now() < until) {
      piece.resize(static_cast<size_t>(size(rng)));
      for (char &ch : piece)
        ch = static_cast<char>(byte(rng));
      ASSERT_EQ(write(fd, piece.data(), piece.size()),
                static_cast<ssize_t>(piece.size()));
      appended += piece;
      if (int us = pause_us(rng); us > 200)
        usleep(static_cast<useconds_t>(us));
    }
    close(fd);

    bool const caught_up = rt::wait_for(
      c,
      [&](Child const &) {
        return rt::read_file(dir / "out").size() >= appended.size();
      },
      kWait);
    Result r = rt::stop(c);
    std::string const out = rt::read_file(dir / "out");
    EXPECT_TRUE(caught_up) << out.size() << " of " << appended.size();
    EXPECT_EQ(out.size(), appended.size());
    EXPECT_TRUE(out == appended)
      << "first difference at "
      << std::mismatch(out.begin(), out.end(), appended.begin(),
                       appended.end())
             .first
           - out.begin();
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
