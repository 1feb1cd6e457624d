// Following, black-box: --pid, the watched process that exits, is a
// zombie, never existed or lives on.  Every wait is bounded.
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "config.h"
#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"
#include "hold.h"

namespace {

TEST(FollowPid, WatchedProcessThatExits)
{
  rt::Helper writer{spawn_sleeper()};
  ASSERT_GT(writer.pid, 0);
  rt::play(
    {.files = {{"f", "a\n"}},
     .args = {"-f", rt::pid_arg(writer), "f"},
     .steps = {{.out = "a\n"},
               {.act = rt::append("f", "b\n"), .out = "b\n"},
               // What the writer left just before it died is still written.
               {.act = rt::acts(
                  {rt::append("f", "last words\n"), rt::end_process(writer)}),
                .out = "last words\n",
                .ends = rt::exits_with(0)}}});
}

// The writer appends its last words just as the program probes it, after
// a pass that found nothing, and ends there: only the one more pass after
// the probe reads them.
TEST(FollowPid, OneMorePassAfterTheWriterIsFoundEnded)
{
  RT_SKIP_UNDER_EMULATION(
    "the test traces the program's process, which is the emulator's");
  rt::Helper writer{spawn_sleeper()};
  ASSERT_GT(writer.pid, 0);
  pid_t const watched = writer.pid;
  auto const at_the_second_probe = [&](rt::Scene &s) {
    bool const held = rt::hold_at(
      s.run,
      [watched](pid_t, rt::Syscall const &call) {
        return call.entry.nr == SYS_kill
               && static_cast<pid_t>(call.entry.args[0]) == watched;
      },
      // The first probe is the command line's, which asks whether the
      // system can probe at all.
      2,
      [&] {
        rt::append_file(s.dir / "f", "last words\n");
        rt::end_helper(writer);
      },
      20);
    ASSERT_TRUE(held) << "never probed the writer\nout: " << s.run.out_buf;
  };
  rt::play(
    {.files = {{"f", "a\n"}},
     .args = {"-f", rt::pid_arg(writer), "f"},
     .steps = {{.act = at_the_second_probe,
                .out = "a\nlast words\n",
                .ends = rt::exits_with(0)}},
     .adjust = [](Invocation &how, TempDir const &) { how.traced = true; }});
}

// The writer appends, idles, renames its log, writes its last words to a
// new one and ends, all before the name is due for a check: the last pass
// checks every name, so the last generation is read, whatever the limit.
TEST(FollowPid, LastGenerationIsReadAtEveryLimit)
{
  for (char const *limit : {"0", "1", "5", "1000"}) {
    SCOPED_TRACE(std::string("--max-unchanged-stats=") + limit);
    rt::Helper writer{spawn_sleeper()};
    ASSERT_GT(writer.pid, 0);
    rt::play(
      {.files = {{"log", "first\n"}},
       .args = {"-F", std::string("--max-unchanged-stats=") + limit,
                rt::pid_arg(writer), "log"},
       .steps = {
         {.out = "first\n"},
         {.act = rt::append("log", "more\n"), .out = "more\n"},
         {.settle = 0.12},
         // All between two polls, so that no check finds the name missing.
         {.act = rt::stopped(rt::acts({rt::rename_file("log", "log.1"),
                                       rt::write_anew("log", "last words\n"),
                                       rt::end_process(writer)})),
          .out = "last words\n",
          .err = "rendle: 'log' has been replaced;  following end of new "
                 "file\n",
          .ends = rt::exits_with(0)}}});
  }
}

// A shell starts the writer in the background and becomes the program
// (exec), so the writer is the program's own child: when it ends it stays a
// zombie, which the existence probe alone takes for a live process.
TEST(FollowPid, WatchedProcessThatIsTheProgramsOwnChild)
{
  rt::play({.files = {{"log", ""}},
            .steps = {{.out = "1\n2\n3\n", .ends = rt::exits_with(0)}},
            .adjust = [](Invocation &how, TempDir const &) {
              how.shell =
                "for i in 1 2 3; do echo $i; sleep 0.05; done >> log &"
                " exec \"$0\" -f -s 0.05 --pid=$! log";
            }});
}

TEST(FollowPid, WatchedProcessThatNeverExisted)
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
     "rendle: cannot open 'missing' for reading: " + sys(ENOENT) + "\n",
     1},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.operands.size());
    Args args = {"-f", "--pid=" + std::to_string(gone)};
    args.insert(args.end(), k.operands.begin(), k.operands.end());
    rt::play(
      {.files = {{"f", "a\n"}},
       .args = args,
       .steps = {
         {.out = k.out, .err = k.err, .ends = rt::exits_with(k.status)}}});
  }
}

// A live process counts as alive also when the program may not signal it
// (kill fails with EPERM): a process of another user. As root the program
// runs as the unprivileged user and watches this process; as another user
// it watches process 1, when that is not its own.
TEST(FollowPid, WatchedProcessAliveKeepsFollowing)
{
  for (bool const other_user : {false, true}) {
    SCOPED_TRACE(other_user ? "of another user" : "of the same user");
    rt::Helper sleeper;
    pid_t watched = -1;
    bool unprivileged = false;
    if (!other_user) {
      sleeper.pid = rt::spawn_sleeper();
      ASSERT_GT(sleeper.pid, 0);
      watched = sleeper.pid;
    } else if (geteuid() == 0) {
      if (!rt::modes_can_bind("a process the program may not signal"))
        continue;
      watched = getpid();
      unprivileged = true;
    } else if (kill(1, 0) != 0 && errno == EPERM) {
      watched = 1;
    } else {
      rt::part_not_as_this_user("it may signal process 1, so no process "
                                "here is another user's");
      continue;
    }
    // A program that took the process for dead would end after one idle
    // pass; many go by here.
    rt::play({.files = {{"f", "a\n"}},
              .args = {"-f", "--pid=" + std::to_string(watched), "f"},
              .steps = {{.out = "a\n"},
                        {.act = rt::append("f", "b\n"), .out = "b\n"},
                        {.settle = 0.5}},
              .unprivileged = unprivileged});
  }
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
TEST(FollowPid, WatchedProcessThatIsAZombie)
{
  if (!HAVE_PROC_PID_STAT)
    RT_NOT_IN_THIS_BUILD("without its /proc probe the program takes a zombie "
                         "that is not its child for a running process");
  if (proc_state(getpid()) == 0)
    RT_CANNOT_RUN("no /proc here to tell a zombie by");
  for (bool const dies_later : {false, true}) {
    SCOPED_TRACE(dies_later ? "dies while followed" : "a zombie at the start");
    // Killed but left unreaped until the test ends.
    rt::Helper writer{spawn_sleeper()};
    ASSERT_GT(writer.pid, 0);
    pid_t const p = writer.pid;
    auto const become_zombie = [p] {
      kill(p, SIGKILL);
      for (int i = 0; i < 500 && proc_state(p) != 'Z'; i++)
        rt::sleep_for(0.01);
      ASSERT_EQ(proc_state(p), 'Z');
    };
    std::vector<rt::Step> steps;
    if (dies_later) {
      steps = {{.out = "a\n"},
               {.act = rt::acts({rt::append("f", "last words\n"),
                                 [&](rt::Scene &) { become_zombie(); }}),
                .out = "last words\n",
                .ends = rt::exits_with(0)}};
    } else {
      steps = {{.out = "a\n", .ends = rt::exits_with(0)}};
    }
    rt::play({.files = {{"f", "a\n"}},
              .args = {"-f", rt::pid_arg(writer), "f"},
              .steps = steps,
              .setup = [&](TempDir const &) {
                if (!dies_later)
                  become_zombie();
              }});
  }
}

}  // namespace
