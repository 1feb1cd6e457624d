// A followed file rewritten rather than appended to, and a renamed file
// whose writer goes on: the program is stopped while the file changes, so
// that the change falls between two polls, where size alone cannot tell a
// rewrite from an append.
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "follow_scenario.h"
#include "harness_names.h"
#include "strace.h"

namespace {

std::string const truncated = "rendle: f: file truncated\n";

// What a test does to the file "f" while the program is stopped.
enum class Change { rewrite, append, touch };

struct Case {
  char const *what;
  Args args;            // before the operand "f"
  std::string initial;  // f at the start, all of it shown
  Change change;
  std::string data;  // written or appended
  std::string err;
};

// Runs `rendle -s 0.05 ARGS f`, makes K's change between two polls and
// checks that the output is the initial content followed by what the
// change calls for: the whole new content after a rewrite, the appended
// bytes after an append, nothing after a touch.
void follow_change(Case const &k)
{
  SCOPED_TRACE(k.what);
  rt::Act change;
  if (k.change == Change::rewrite)
    change = rt::write_anew("f", k.data);
  else if (k.change == Change::append)
    change = rt::append("f", k.data);
  else
    change = [](rt::Scene &s) {
      ASSERT_EQ(utimensat(AT_FDCWD, (s.dir / "f").c_str(), nullptr, 0), 0);
    };
  // All of the file at the start, so that the output says what it held.
  Args args = k.args;
  args.insert(args.end(), {"-c", "+1", "f"});
  rt::play(
    {.files = {{"f", k.initial}},
     .args = args,
     .steps = {{.out = k.initial},
               {.settle = 0.1},  // a few idle polls first
               {.act = rt::stopped(change), .out = k.data, .err = k.err},
               {.settle = 0.2}}});
}

std::string lines_of(char const *prefix, int n)
{
  return rt::numbered_lines(1, n, prefix);
}

// A file rewritten to its old size or beyond loses none of its new start,
// whether it is followed by descriptor or by name.
TEST(Rewrite, ToAtLeastTheSizeReadIsATruncation)
{
  RT_SKIP_WITH_WHOLE_SECONDS("a rewrite to the same size within the second "
                             "of the status seen looks like no change");
  for (Args const &mode : {Args{"-f"}, Args{"-F"}}) {
    Case const cases[] = {
      {"longer", mode, "hello\n", Change::rewrite, "after-trunc\n", truncated},
      {"the same size", mode, "10:00:00\n", Change::rewrite, "10:00:01\n",
       truncated},
      {"several buffers beyond", mode, lines_of("old ", 30), Change::rewrite,
       lines_of("new ", 2000), truncated},
      // A copy-and-truncate rotation whose writer passed the old size
      // before the next poll: 800 bytes read, then 1,600 written.
      {"emptied and refilled past its size", mode,
       lines_of("0123456789012345678901234567890 ", 20), Change::rewrite,
       lines_of("abcdefghijabcdefghijabcdefghija ", 40), truncated},
      // A log that seeks back over its closing trailer for each entry: the
      // last bytes are rewritten, so all of it comes out again.
      {"a closing trailer rewritten", mode, "[\n{\"n\": 1}\n]\n",
       Change::rewrite, "[\n{\"n\": 1},\n{\"n\": 2}\n]\n", truncated},
    };
    for (auto const &k : cases)
      follow_change(k);
  }
}

// The 64 bytes before the read position tell a rewrite, the farthest of
// them too: a rewrite to a larger size that differs from the old content in
// one byte, the 17th or the 64th before the point read to, is told.
TEST(Rewrite, DifferenceInAnyOfTheLast64BytesIsTold)
{
  std::string const initial = lines_of("0123456789abcdefghijklmnopqrstu ", 4);
  for (size_t back : {17, 40, 64}) {
    SCOPED_TRACE(std::to_string(back) + " bytes before the read position");
    std::string data = initial;
    data[initial.size() - back] = '#';
    data += "more\n";
    follow_change(
      {"one byte changed", {"-f"}, initial, Change::rewrite, data, truncated});
  }
}

// A writer without O_APPEND (`server > log`) under copy-and-truncate writes
// on at its own offset after the file is emptied, leaving a hole below.
// When the truncation and that write come between two polls, the hole is
// no data: one "file truncated" and only the new bytes.  When a poll comes
// between them, the emptied file is read from its start, and the hole is
// shown as the zero bytes it reads as; a writer with O_APPEND leaves none.
TEST(Rewrite, WriterWithoutAppendUnderCopyAndTruncate)
{
  std::string const old = lines_of("old line ", 30);
  struct Writer_case {
    char const *what;
    bool append;
    bool poll_between;
    std::string written;  // after the old content
  } const writer_cases[] = {
    {"both between two polls", false, false, "new\n"},
    {"a poll between them", false, true,
     std::string(old.size(), '\0') + "new\n"},
    {"O_APPEND, a poll between them", true, true, "new\n"},
  };
  for (auto const &k : writer_cases) {
    SCOPED_TRACE(k.what);
    int writer = -1;
    auto const start_writing = [&writer, &k, &old](TempDir const &dir) {
      writer = open((dir / "f").c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC
                      | (k.append ? O_APPEND : 0),
                    0644);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, old.data(), old.size()),
                static_cast<ssize_t>(old.size()));
    };
    rt::Act const write_on = [&writer](rt::Scene &) {
      ASSERT_EQ(write(writer, "new\n", 4), 4);
      close(writer);
      writer = -1;
    };
    // The copy is made, and the file emptied by another descriptor.
    rt::Act const empty = rt::truncate_file("f", 0);
    std::vector<rt::Step> steps = {{.out = old}, {.settle = 0.1}};
    if (k.poll_between) {
      steps.push_back({.act = empty, .err = truncated});
      steps.push_back({.act = write_on, .out = k.written, .settle = 0.2});
    } else {
      steps.push_back({.act = rt::stopped(rt::acts({empty, write_on})),
                       .out = k.written,
                       .err = truncated,
                       .settle = 0.2});
    }
    rt::play({.args = {"-f", "-c", "+1", "f"},
              .steps = steps,
              .setup = start_writing});
    if (writer >= 0)
      close(writer);
  }
}

// Appends, however they look, and a new time alone are no rewrite.
TEST(Rewrite, NoFalseAlarm)
{
  Case const cases[] = {
    {"a small append", {"-f"}, "a\nb\n", Change::append, "c\n", ""},
    {"several buffers",
     {"-F"},
     "a\n",
     Change::append,
     lines_of("x", 3000),
     ""},
    {"the file's own last bytes again",
     {"-f"},
     lines_of("same\n", 40),
     Change::append,
     lines_of("same\n", 40),
     ""},
    {"a touch", {"-F"}, "a\n", Change::touch, "", ""},
  };
  for (auto const &k : cases)
    follow_change(k);
}

// A change that leaves the size, the modification time and the mode as
// they were is not seen until one of them changes: a same-size rewrite
// whose writer puts the time back, and a second write through a mapping to
// a page still dirty (which the system may leave without a new time).
// Then nothing of it is lost: the rewrite is told and read again whole,
// the write through the mapping read on.
TEST(Rewrite, ChangeThatKeepsSizeTimeAndModeIsSeenAtTheNextChange)
{
  RT_SKIP_WITH_WHOLE_SECONDS("the next change, a new time within the same "
                             "second, looks like none");
  {
    SCOPED_TRACE("a same-size rewrite with the time put back");
    struct stat st;
    rt::Act const time_put_back = [&st](rt::Scene &sc) {
      struct timespec const times[2] = {st.st_atim, st.st_mtim};
      ASSERT_EQ(utimensat(AT_FDCWD, (sc.dir / "f").c_str(), times, 0), 0);
    };
    rt::Act const touch = [](rt::Scene &sc) {
      ASSERT_EQ(utimensat(AT_FDCWD, (sc.dir / "f").c_str(), nullptr, 0), 0);
    };
    rt::play({.files = {{"f", "10:00:00\n"}},
              .args = {"-f", "f"},
              .steps = {{.out = "10:00:00\n"},
                        {.act = rt::acts(
                           {rt::write_anew("f", "10:00:01\n"), time_put_back}),
                         .settle = 0.2},
                        {.act = touch, .out = "10:00:01\n", .err = truncated}},
              .setup = [&st](TempDir const &dir) {
                ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
              }});
  }
  {
    SCOPED_TRACE("a second write to a page still dirty");
    TempDir dir;
    rt::write_file(dir / "f", "a\n");
    int const fd = open((dir / "f").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    Child c = rt::start(follow_invocation(dir, {"-f", "-c", "+1", "f"}));
    Reaper reap{c};
    WAIT_OUT(c, "a\n");
    // Space reserved once the program follows: held, not shown.
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    rt::drain(c, 0.1);
    void *const p =
      mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(p, MAP_FAILED);
    char *const map = static_cast<char *>(p);
    memcpy(map + 2, "b\n", 2);
    WAIT_OUT(c, "a\nb\n");
    memcpy(map + 4, "c\n", 2);
    rt::drain(c, 0.2);  // seen or not, as the system keeps the time
    ASSERT_EQ(futimens(fd, nullptr), 0);
    WAIT_OUT(c, "a\nb\nc\n");
    rt::drain(c, 0.1);
    Result const r = rt::stop(c);
    munmap(p, 4096);
    close(fd);
    EXPECT_EQ(r.out, "a\nb\nc\n");
    EXPECT_EQ(r.err, "");
  }
}

// Standard input that is a regular file, and a file that took the name in
// a re-check, are watched for rewrites as any operand is.
TEST(Rewrite, StandardInputAndAFileInstalledByARecheck)
{
  {
    SCOPED_TRACE("standard input");
    rt::play(
      {.files = {{"f", "hello\n"}},
       .args = {"-f"},
       .steps = {{.out = "hello\n"},
                 {.act = rt::stopped(rt::write_anew("f", "rewritten\n")),
                  .out = "rewritten\n",
                  .err = "rendle: standard input: file truncated\n"}},
       .adjust = [](Invocation &how, TempDir const &dir) {
         how.in = In::File;
         how.input = dir / "f";
       }});
  }
  SCOPED_TRACE("installed by a re-check");
  rt::play(
    {.files = {{"f", "old\n"}},
     .args = {"-F", "--max-unchanged-stats=1", "f"},
     .steps = {{.out = "old\n"},
               {.act = rt::acts(
                  {rt::rename_file("f", "f.1"), rt::write_anew("f", "new\n")}),
                .out = "new\n",
                .err = "rendle: 'f' has been replaced;  following end of new "
                       "file\n"},
               {.settle = 0.1},
               {.act = rt::stopped(rt::write_anew("f", "renewed\n")),
                .out = "renewed\n",
                .err = truncated}}});
}

// A truncation seen as one, then appends: told once, and nothing after it
// is taken for a rewrite.
TEST(Rewrite, TruncatedThenGrownByAppends)
{
  std::vector<rt::Step> steps = {
    {.out = "0123456789\n"},
    {.act = rt::write_anew("f", ""), .err = truncated}};
  for (int i = 1; i <= 5; i++) {
    std::string const line = "line " + std::to_string(i) + "\n";
    steps.push_back({.act = rt::append("f", line), .out = line});
  }
  rt::play(
    {.files = {{"f", "0123456789\n"}}, .args = {"-f", "f"}, .steps = steps});
}

// The writer of a renamed log goes on writing to it for 0.8 s, a line
// every 20 ms, before it opens the new one: every line comes out, then the
// new file, whatever the limit of unchanged polls.
TEST(Rewrite, RenamedFileStillBeingWrittenIsReadToTheEnd)
{
  std::string const lines = rt::numbered_lines(1, 40, "late ");
  rt::Act const write_on = [&lines](rt::Scene &s) {
    for (std::string const &line : rt::split_lines(lines)) {
      std::string const l = line + "\n";
      ASSERT_EQ(write(s.held["log"], l.data(), l.size()),
                static_cast<ssize_t>(l.size()));
      rt::drain(s.run, 0.02);
    }
  };
  for (char const *limit : {"0", "1", "5"}) {
    SCOPED_TRACE(std::string("--max-unchanged-stats=") + limit);
    rt::play(
      {.files = {{"log", "first\n"}},
       .args = {"-F", std::string("--max-unchanged-stats=") + limit, "log"},
       .steps = {{.out = "first\n"},
                 {.act = rt::acts({rt::open_writer("log"),
                                   rt::rename_file("log", "log.1"),
                                   rt::write_anew("log", "new\n"), write_on,
                                   rt::close_held("log")}),
                  .out = lines + "new\n",
                  .err = "rendle: 'log' has been replaced;  following end of "
                         "new file\n"}},
       .interval = "0.1"});
  }
}

// The output of a run under headers, sorted by file: what came under each
// header, in order.
std::map<std::string, std::string> by_file(std::string const &out)
{
  std::map<std::string, std::string> files;
  std::string current;
  size_t at = 0;
  while (at < out.size()) {
    size_t const header = out.find("==> ", at);
    size_t const end = header == std::string::npos ? out.size() : header;
    // The blank line before a header is the header's.
    size_t const data_end = header != std::string::npos && end > at
                                && out[end - 1] == '\n' && end >= 2
                                && out[end - 2] == '\n'
                              ? end - 1
                              : end;
    files[current] += out.substr(at, data_end - at);
    if (header == std::string::npos)
      break;
    size_t const close = out.find(" <==\n", header);
    if (close == std::string::npos)
      break;
    current = out.substr(header + 4, close - header - 4);
    at = close + 5;
  }
  return files;
}

// Beside a file written so fast that the loop never pauses, a limit of 0
// keeps a renamed log for a whole interval after it was last found
// changed, as it would across a sleep: its writer, adding a line every
// 10 ms, loses none.
TEST(Rewrite, RenamedFileBesideABusyFileIsKeptForAWholeIntervalAtLimitZero)
{
  TempDir dir;
  rt::write_file(dir / "log", "first\n");
  rt::write_file(dir / "busy", "");
  int const writer = open((dir / "log").c_str(), O_WRONLY | O_APPEND);
  int const busy = open((dir / "busy").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  ASSERT_GE(busy, 0);
  Child c = rt::start(follow_invocation(
    dir, {"-F", "-s", "0.2", "--max-unchanged-stats=0", "log", "busy"}));
  Reaper reap{c};
  WAIT_OUT(c, "==> log <==\nfirst\n\n==> busy <==\n");
  std::atomic<bool> writing{true};
  std::thread busy_writer([&] {
    while (writing.load(std::memory_order_relaxed))
      if (write(busy, "busy 0123456789\n", 16) != 16)
        break;
  });
  rt::sleep_for(0.05);
  ASSERT_EQ(rename((dir / "log").c_str(), (dir / "log.1").c_str()), 0);
  rt::write_file(dir / "log", "new\n");
  std::string const lines = rt::numbered_lines(1, 30, "late ");
  for (std::string const &line : rt::split_lines(lines)) {
    std::string const l = line + "\n";
    ASSERT_EQ(write(writer, l.data(), l.size()),
              static_cast<ssize_t>(l.size()));
    rt::drain(c, 0.01);
  }
  close(writer);
  writing = false;
  busy_writer.join();
  close(busy);
  std::string const expected = "first\n" + lines + "new\n";
  rt::wait_for(
    c, [&](Child const &k) { return by_file(k.out_buf)["log"] == expected; },
    rt::kWait);
  Result const r = rt::stop(c);
  std::map<std::string, std::string> const files = by_file(r.out);
  EXPECT_EQ(files.at("log"), expected);
  EXPECT_EQ(r.err,
            "rendle: 'log' has been replaced;  following end of new file\n");
}

// The comparison costs no call on an idle pass, and one positioned read on
// a pass that found a change; the one before the loop takes the last
// bytes of the initial output.
TEST(Rewrite, IdlePassesMakeNoPositionedRead)
{
  REQUIRE_STRACE();
  TempDir traces;
  std::string const trace = traces / "trace";
  rt::Helper watched{rt::spawn_sleeper()};
  ASSERT_GT(watched.pid, 0);
  rt::play(
    {.files = {{"f", "a\n"}},
     .args = {"-f", rt::pid_arg(watched), "f"},
     .steps = {{.out = "a\n"},
               {.settle = 0.2},
               {.act = rt::append("f", "b\n"), .out = "b\n"},
               {.settle = 0.2},
               {.act = rt::end_process(watched), .ends = rt::exits_with(0)}},
     .interval = "0.01",
     .adjust = rt::under_strace(
       {"-o", trace, "-e",
        "trace=openat,pread64,fstat,fstat64,newfstatat,statx"})});
  if (testing::Test::HasFatalFailure())
    return;
  std::vector<std::string> const lines = rt::split_lines(rt::read_file(trace));
  int const fd = rt::opened_fd(lines, "f");
  size_t preads = 0;
  size_t polls = 0;
  bool opened = false;  // the loader reads with pread64 too
  for (auto const &l : lines) {
    opened = opened || l.rfind("openat(AT_FDCWD, \"f\"", 0) == 0;
    preads += opened && l.rfind("pread64(", 0) == 0;
    polls += rt::takes_status_of(l, fd);
  }
  EXPECT_EQ(preads, 2u) << rt::read_file(trace);
  EXPECT_GT(polls, 20u);
}

}  // namespace
