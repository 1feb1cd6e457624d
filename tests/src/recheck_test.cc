// When an idle name is opened again, seen from the system calls: how many
// unchanged polls come between two re-opens (under strace), and what a
// rotation made while a re-open is under way leaves of the old file (slowed
// under strace, or held at that very open under ptrace).
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "follow_harness.h"
#include "harness.h"
#include "harness_names.h"
#include "hold.h"
#include "strace.h"

namespace {

bool starts(std::string const &line, std::string const &prefix)
{
  return line.rfind(prefix, 0) == 0;
}

// The number of opens of NAME in the trace file PATH so far.
size_t count_opens(std::string const &path, std::string const &name)
{
  std::string const call = "openat(AT_FDCWD, \"" + name + "\", ";
  size_t n = 0;
  for (auto const &l : rt::split_lines(rt::read_file(path)))
    n += starts(l, call);
  return n;
}

// `rendle --follow=name --max-unchanged-stats=LIMIT -s 0.01 --pid=WATCHED
// log` in DIR under strace, which traces CALLS into DIR/trace.  Once the
// watched process is gone the program ends by itself, and strace writes its
// whole trace.
Child start_traced_follow(TempDir const &dir, std::string const &calls,
                          int limit, pid_t watched)
{
  return rt::start(rt::traced_invocation(
    {"-o", dir / "trace", "-e", "trace=" + calls},
    {"--follow=name", "--max-unchanged-stats=" + std::to_string(limit), "-s",
     "0.01", "--pid=" + std::to_string(watched), "log"},
    dir.path));
}

// Waits until the trace in DIR shows N_OPENS opens of the log, ends the
// watched process and with it the run, and returns the trace's lines.
std::vector<std::string> trace_after_opens(TempDir const &dir, Child &t,
                                           rt::Helper &watched, size_t n_opens)
{
  std::string const trace = dir / "trace";
  for (int waited = 0; count_opens(trace, "log") < n_opens && waited < 1000;
       waited++)
    rt::sleep_for(0.01);
  rt::end_helper(watched);
  Result const r = rt::wait_exit(t, 20);
  EXPECT_EQ(r.status, 0) << r.err;
  return rt::split_lines(rt::read_file(trace));
}

// A name that stays idle under --follow=name is opened again once its
// status has been found unchanged one time more than the limit: 1, 2, 3
// and 6 polls for the limits 0, 1, 2 and 5.  The polls are the status
// calls on the descriptor of the first open; those between two re-opens
// are counted, the first stretch (with the initial pass's own) aside, and
// the last two: once the watched process has ended, the last pass checks
// the name whatever the count.
TEST(Recheck, UnchangedPollsBeforeEachReopen)
{
  REQUIRE_STRACE();
  for (int limit : {0, 1, 2, 5}) {
    SCOPED_TRACE("--max-unchanged-stats=" + std::to_string(limit));
    TempDir dir;
    rt::write_file(dir / "log", "a\n");
    rt::Helper watched{rt::spawn_sleeper()};
    ASSERT_GT(watched.pid, 0);
    Child t = start_traced_follow(dir, "openat,fstat,fstat64,newfstatat,statx",
                                  limit, watched.pid);
    Reaper reap{t};
    WAIT_OUT(t, "a\n");
    // The initial open and four re-opens: three whole stretches.
    std::vector<std::string> const lines =
      trace_after_opens(dir, t, watched, 5);
    std::string const trace = dir / "trace";
    int const fd = rt::opened_fd(lines, "log");
    ASSERT_GE(fd, 3) << rt::read_file(trace);
    std::string const open_call = "openat(AT_FDCWD, \"log\", ";
    std::vector<int> polls;  // between each open and the next
    bool opened = false;
    for (auto const &l : lines) {
      if (starts(l, open_call)) {
        polls.push_back(0);
        opened = true;
      } else if (opened && rt::takes_status_of(l, fd)) {
        polls.back()++;
      }
    }
    // Neither the stretch after the initial open, nor the one that the
    // last pass's re-open cuts short, nor the one after it is whole.
    ASSERT_GE(polls.size(), 6u) << rt::read_file(trace);
    std::vector<int> const whole(polls.begin() + 1, polls.end() - 2);
    EXPECT_EQ(whole, std::vector<int>(whole.size(), limit + 1));
  }
}

// From the last read of a file to the first check of its name come N
// sleeps for a limit N above 0, and one for 0: the first unchanged poll
// follows the read with no sleep between.
TEST(Recheck, SleepsFromTheLastReadToTheCheck)
{
  REQUIRE_STRACE();
  for (int limit : {0, 1, 2, 5}) {
    SCOPED_TRACE("--max-unchanged-stats=" + std::to_string(limit));
    TempDir dir;
    rt::write_file(dir / "log", "a\n");
    rt::Helper watched{rt::spawn_sleeper()};
    ASSERT_GT(watched.pid, 0);
    Child t = start_traced_follow(dir,
                                  "openat,read,poll,ppoll,nanosleep,clock_"
                                  "nanosleep,clock_nanosleep_time64,ppoll_"
                                  "time64",
                                  limit, watched.pid);
    Reaper reap{t};
    WAIT_OUT(t, "a\n");
    rt::append_file(dir / "log", "b\n");
    WAIT_OUT(t, "a\nb\n");
    std::vector<std::string> const lines =
      trace_after_opens(dir, t, watched, 2);
    int const fd = rt::opened_fd(lines, "log");
    ASSERT_GE(fd, 3);
    std::string const read_call = "read(" + std::to_string(fd) + ", \"b\\n\"";
    std::string const open_call = "openat(AT_FDCWD, \"log\", ";
    int sleeps = -1;  // from the read of "b\n"
    for (auto const &l : lines) {
      if (starts(l, read_call)) {
        sleeps = 0;
      } else if (sleeps >= 0 && starts(l, open_call)) {
        break;
      } else if (sleeps >= 0
                 && (starts(l, "ppoll") || starts(l, "poll(")
                     || starts(l, "nanosleep")
                     || starts(l, "clock_nanosleep"))) {
        sleeps++;
      }
    }
    EXPECT_EQ(sleeps, std::max(limit, 1)) << rt::read_file(dir / "trace");
  }
}

// The rotation at the moment that needs the drain, without holding the
// program at it: strace delays every open of the log by a quarter of a
// second, so that the program, having just found the old file unchanged,
// is still on its way into the re-open when the writer appends its last
// words there and a new file takes the name.  Only reading the old file to
// its end, under its own header, keeps them.  A rotation that misses the
// delay comes out the same, read by the next poll.
TEST(Recheck, LastWordsOfARotatedFileWhileTheReopenIsSlow)
{
  REQUIRE_STRACE();
  struct Case {
    char const *what;
    bool other;  // a second operand, written to before each rotation
  };
  for (Case const k : {Case{"one operand", false}, Case{"headers", true}}) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    // Absolute names: strace picks the calls to delay by the path.
    std::string const log = dir / "log";
    std::string const other = dir / "other";
    rt::write_file(log, "old\n");
    rt::write_file(other, "x\n");
    std::vector<std::string> args = {"-F", "--max-unchanged-stats=0", "-s",
                                     "0.01", log};
    if (k.other)
      args.push_back(other);
    Child t = rt::start(rt::traced_invocation(
      {"-o", "/dev/null", "-P", log, "-e", "trace=openat", "-e",
       "inject=openat:delay_enter=250000"},
      args, dir.path));
    Reaper reap{t};
    std::string const log_header = "==> " + log + " <==\n";
    std::string const other_header = "==> " + other + " <==\n";
    std::string want = k.other ? log_header + "old\n\n" + other_header + "x\n"
                               : "old\n";
    std::string err;
    WAIT_OUT(t, want);
    for (int n = 1; n <= 3; n++) {
      std::string const g = std::to_string(n);
      if (k.other) {
        // The output is on the other file when the rotation comes.
        rt::append_file(other, "o" + g + "\n");
        want += (n > 1 ? "\n" + other_header : "") + "o" + g + "\n";
        WAIT_OUT(t, want);
      }
      // Output comes once a pass has read nothing, at the end of a slow
      // re-open; the next one starts a sleep interval later.
      rt::sleep_for(0.05);
      rt::append_file(log, "late" + g + "\n");
      ASSERT_EQ(rename(log.c_str(), (log + "." + g).c_str()), 0);
      rt::write_file(log, "new" + g + "\n");
      want += (k.other ? "\n" + log_header : "") + "late" + g + "\nnew" + g
              + "\n";
      err += std::string(RENDLE_BIN) + ": '" + log
             + "' has been replaced;  following end of new file\n";
      WAIT_OUT(t, want);
    }
    Result const r = rt::stop(t, SIGKILL);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, err);
  }
}

// The rotation at the worst moment: the program has just seen the old file
// unchanged and re-opens the name, and in between the writer appends its
// last words to the old file and rotates.  The program is traced and held
// at that very open, which makes the moment exact.
TEST(Recheck, LastWordsBeforeTheSwitchAreNotLost)
{
  RT_SKIP_UNDER_EMULATION(
    "the test traces the program's process, which is the emulator's");
  struct Case {
    char const *what;
    std::vector<std::string> operands;
    std::string initial;   // the output before the rotation
    std::string after;     // the output from the rotation on
    bool recreate = true;  // a new file takes the name, or none does
    std::string err =
      "rendle: 'log' has been replaced;  following end of new file\n";
    std::string late = "late\n";  // the last words
  };
  Case const cases[] = {
    {"one operand", {"log"}, "old\n", "late\nnew\n"},
    // As little as there can be.
    {"one byte",
     {"log"},
     "old\n",
     "!new\n",
     true,
     "rendle: 'log' has been replaced;  following end of new file\n",
     "!"},
    // The late line comes under its own file's header, and the new file's data
    // goes on under it.
    {"headers",
     {"log", "other"},
     "==> log <==\nold\n\n==> other <==\nx\n",
     "\n==> log <==\nlate\nnew\n"},
    // Removed for good: its last words still come out before it is dropped.
    {"removed",
     {"log"},
     "old\n",
     "late\n",
     false,
     "rendle: 'log' has become inaccessible: No such file or directory\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    rt::write_file(dir / "log", "old\n");
    rt::write_file(dir / "other", "x\n");
    std::vector<std::string> args = {"-F", "--max-unchanged-stats=0", "-s",
                                     "0.01"};
    args.insert(args.end(), k.operands.begin(), k.operands.end());
    Invocation how;
    how.args = args;
    how.cwd = dir.path;
    how.traced = true;
    Child t = rt::start(how);
    Reaper reap{t};
    // The first open of the name is the initial pass's; the second is the
    // re-check after the first unchanged poll.
    bool const held = rt::hold_at(
      t,
      [](pid_t p, rt::Syscall const &call) {
        return rt::opens(p, call, "log");
      },
      2,
      [&] {
        rt::append_file(dir / "log", k.late);
        EXPECT_EQ(rename((dir / "log").c_str(), (dir / "log.1").c_str()), 0);
        if (k.recreate)
          rt::write_file(dir / "log", "new\n");
      },
      20);
    // A message may come after the data it follows, so both are awaited.
    std::string const want = k.initial + k.after;
    rt::wait_for(
      t,
      [&](Child const &c) {
        return c.out_buf.size() >= want.size()
               && c.err_buf.size() >= k.err.size();
      },
      10);
    Result const r = rt::stop(t, SIGKILL);
    ASSERT_TRUE(held) << "never re-opened the name\nout: " << r.out
                      << "\nerr: " << r.err;
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, k.err);
  }
}

// The same at the descriptor limit: the re-open fails for want of a
// descriptor, the name's own status shows another file, and the old file
// is read to its end before its descriptor opens the new one.  The
// program is held at that failing open while the late line is appended
// and the log rotated.
TEST(Recheck, LastWordsAtTheDescriptorLimit)
{
  RT_SKIP_UNDER_EMULATION("the emulator and its launcher need descriptors of "
                          "their own");
  TempDir dir;
  rt::write_file(dir / "log", "old\n");
  Child t = rt::start(rt::at_the_descriptor_limit(dir, "log"));
  Reaper reap{t};
  bool const held = rt::hold_at(
    t,
    [](pid_t p, rt::Syscall const &call) { return rt::opens(p, call, "log"); },
    2,
    [&] {
      rt::append_file(dir / "log", "late\n");
      EXPECT_EQ(rename((dir / "log").c_str(), (dir / "log.1").c_str()), 0);
      rt::write_file(dir / "log", "new\n");
    },
    20);
  std::string const want = "old\nlate\nnew\n";
  std::string const err =
    "rendle: 'log' has been replaced;  following end of new file\n";
  rt::wait_for(
    t,
    [&](Child const &c) {
      return c.out_buf.size() >= want.size() && c.err_buf.size() >= err.size();
    },
    10);
  Result const r = rt::stop(t, SIGKILL);
  ASSERT_TRUE(held) << "never re-opened the name\nout: " << r.out
                    << "\nerr: " << r.err;
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, err);
}

}  // namespace
