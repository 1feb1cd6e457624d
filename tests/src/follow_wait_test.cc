// How the following loop waits, black-box: whether it waits inside read or
// polls the file's status every interval, and that a pass which read data
// is followed by the next at once, never by a sleep.  The output is the same
// either way, so these watch the program itself: its voluntary context
// switches in /proc, or its system calls under strace.  Both are counts or
// orders of events, never durations, so a slow machine cannot fail them.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"
#include "strace.h"

namespace {

// The voluntary context switches of process P so far, or -1: each wait in
// read or in a sleep is one.
long voluntary_switches(pid_t p)
{
  std::string const status =
    rt::read_file("/proc/" + std::to_string(p) + "/status");
  std::string const key = "voluntary_ctxt_switches:";
  size_t const at = status.find("\n" + key);
  if (at == std::string::npos)
    return -1;
  return atol(status.c_str() + at + 1 + key.size());
}

// A single FIFO or terminal followed by descriptor without --pid is read
// with blocking reads: idle, the program sleeps in read and makes no
// switch at all.  Anything else polls: a sleep, one switch, per interval.
TEST(FollowWait, BlocksInReadOnlyForOneFifoOrTerminalByDescriptor)
{
  RT_SKIP_UNDER_EMULATION("the emulator's context switches are not the "
                          "program's");
  RT_SKIP_WITH_WHOLE_SECONDS("a FIFO written in the second of its last "
                             "status is read only at its next change");
  if (voluntary_switches(getpid()) < 0)
    RT_CANNOT_RUN("/proc/PID/status shows no context switches here");
  std::string const me = std::to_string(getpid());
  std::string const ineffective =
    "rendle: warning: following standard input indefinitely is ineffective\n";
  struct Case {
    char const *what;
    std::vector<std::string> args;
    bool terminal;  // standard input, a terminal; else the FIFO "fifo"
    bool blocks;
  } const cases[] = {
    {"by descriptor", {"-f", "fifo"}, false, true},
    {"watching a process", {"-f", "--pid=" + me, "fifo"}, false, false},
    {"by name", {"--follow=name", "fifo"}, false, false},
    {"a terminal by descriptor", {"-f"}, true, true},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    auto const waits = [&k](rt::Scene &s) {
      rt::sleep_for(0.1);
      long const before = voluntary_switches(s.run.pid);
      if (k.blocks) {
        // A polling loop would switch some 50 times in this second.
        rt::sleep_for(1);
        EXPECT_LE(voluntary_switches(s.run.pid) - before, 2);
      } else {
        long now = before;
        for (int i = 0; i < 1000 && now - before < 10; i++) {
          rt::sleep_for(0.01);
          now = voluntary_switches(s.run.pid);
        }
        EXPECT_GE(now - before, 10) << "no sleeps between polls";
      }
    };
    // For a FIFO, the first writer's end lets the initial pass finish; the
    // second stays, so that a blocking read has something to wait for. A
    // terminal ends the initial pass with ^D and stays open; what that
    // pass wrote is flushed only after a pass that read, in blocking mode.
    std::vector<rt::Step> steps;
    if (k.terminal) {
      steps = {{.act = rt::acts({rt::type("a\n\x04"), rt::type("b\n")}),
                .out = "a\nb\n",
                .err = ineffective},
               {.act = waits},
               // Still following, whichever way it waits.
               {.act = rt::type("c\n"), .out = "c\n"}};
    } else {
      steps = {{.act = rt::acts({rt::open_writer("fifo"),
                                 rt::write_held("fifo", "a\n"),
                                 rt::close_held("fifo")}),
                .out = "a\n"},
               {.act = rt::acts(
                  {rt::open_writer("fifo"), rt::write_held("fifo", "b\n")}),
                .out = "b\n"},
               {.act = waits},
               {.act = rt::write_held("fifo", "c\n"), .out = "c\n"}};
    }
    rt::play({.args = k.args,
              .steps = steps,
              .interval = "0.02",
              .setup =
                [](TempDir const &dir) {
                  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
                },
              .adjust =
                [&k](Invocation &how, TempDir const &) {
                  if (k.terminal)
                    how.in = In::Pty;
                }});
  }
}

// A pass that read data, even a single byte, is followed by the next pass
// at once: in the trace, each read of data from the file comes before
// another status call on it, with no sleep in between.
TEST(FollowWait, NoSleepAfterAPassThatReadData)
{
  REQUIRE_STRACE();
  TempDir traces;
  // The watched process; once it is gone the program ends by itself, and
  // strace writes its whole trace.
  rt::Helper watched{rt::spawn_sleeper()};
  ASSERT_GT(watched.pid, 0);
  std::vector<rt::Step> steps = {{.out = "a\n"}};
  for (std::string const &data :
       std::vector<std::string>{"x", "yz", std::string(3000, 'w')})
    steps.push_back({.act = rt::append("f", data), .out = data});
  steps.push_back(
    {.act = rt::end_process(watched), .ends = rt::exits_with(0)});
  rt::play({.files = {{"f", "a\n"}},
            .args = {"-f", rt::pid_arg(watched), "f"},
            .steps = steps,
            .adjust = rt::under_strace({"-o", traces / "trace"})});
  if (testing::Test::HasFatalFailure())
    return;

  std::vector<std::string> const trace =
    rt::split_lines(rt::read_file(traces / "trace"));
  int const fd = rt::opened_fd(trace, "f");
  ASSERT_GE(fd, 3) << rt::read_file(traces / "trace");
  std::string const f = std::to_string(fd);
  auto starts = [](std::string const &l, std::string const &prefix) {
    return l.rfind(prefix, 0) == 0;
  };
  int one_byte_reads = 0;
  bool read_data = false;
  for (auto const &l : trace) {
    size_t const eq = l.rfind("= ");
    long const result = eq == std::string::npos ? -1
                                                : atol(l.c_str() + eq + 2);
    if (starts(l, "read(" + f + ",") && result > 0) {
      read_data = true;
      one_byte_reads += result == 1;
    } else if (rt::takes_status_of(l, fd)) {
      read_data = false;
    } else if (starts(l, "nanosleep(") || starts(l, "clock_nanosleep(")
               || starts(l, "ppoll(")) {
      // On a pipe the pause is a wait on standard output.
      EXPECT_FALSE(read_data) << "a sleep after reading data: " << l;
      read_data = false;
    }
  }
  EXPECT_GE(one_byte_reads, 1) << rt::read_file(traces / "trace");
}

}  // namespace
