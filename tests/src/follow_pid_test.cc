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
#include "harness.h"
#include "harness_names.h"
#include "hold.h"

namespace {

TEST(FollowPid, WatchedProcessThatExits)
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

// The writer appends its last words just as the program probes it, after
// a pass that found nothing, and ends there: only the one more pass after
// the probe reads them.
TEST(FollowPid, OneMorePassAfterTheWriterIsFoundEnded)
{
  RT_SKIP_UNDER_EMULATION(
    "the test traces the program's process, which is the emulator's");
  TempDir dir;
  rt::write_file(dir / "f", "a\n");
  rt::Helper writer{spawn_sleeper()};
  ASSERT_GT(writer.pid, 0);
  Invocation how =
    follow_invocation(dir, {"-f", "--pid=" + std::to_string(writer.pid), "f"});
  how.traced = true;
  Child c = rt::start(how);
  Reaper reap{c};
  pid_t const watched = writer.pid;
  bool const held = rt::hold_at(
    c,
    [watched](pid_t, rt::Syscall const &call) {
      return call.entry.nr == SYS_kill
             && static_cast<pid_t>(call.entry.args[0]) == watched;
    },
    // The first probe is the command line's, which asks whether the
    // system can probe at all.
    2,
    [&] {
      rt::append_file(dir / "f", "last words\n");
      rt::end_helper(writer);
    },
    20);
  Result r = rt::wait_exit(c, kWait);
  ASSERT_TRUE(held) << "never probed the writer\nout: " << r.out;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "a\nlast words\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The writer appends, idles, renames its log, writes its last words to a
// new one and ends, all before the name is due for a check: the last pass
// checks every name, so the last generation is read, whatever the limit.
TEST(FollowPid, LastGenerationIsReadAtEveryLimit)
{
  for (char const *limit : {"0", "1", "5", "1000"}) {
    SCOPED_TRACE(std::string("--max-unchanged-stats=") + limit);
    TempDir dir;
    rt::write_file(dir / "log", "first\n");
    rt::Helper writer{spawn_sleeper()};
    ASSERT_GT(writer.pid, 0);
    Child c = rt::start(follow_invocation(
      dir, {"-F", std::string("--max-unchanged-stats=") + limit,
            "--pid=" + std::to_string(writer.pid), "log"}));
    Reaper reap{c};
    WAIT_OUT(c, "first\n");
    rt::append_file(dir / "log", "more\n");
    WAIT_OUT(c, "first\nmore\n");
    rt::drain(c, 0.12);
    // All between two polls, so that no check finds the name missing.
    ASSERT_EQ(kill(c.pid, SIGSTOP), 0);
    ASSERT_EQ(rename((dir / "log").c_str(), (dir / "log.1").c_str()), 0);
    rt::write_file(dir / "log", "last words\n");
    rt::end_helper(writer);
    ASSERT_EQ(kill(c.pid, SIGCONT), 0);
    Result r = rt::wait_exit(c, kWait);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "first\nmore\nlast words\n");
    EXPECT_EQ(r.err,
              "rendle: 'log' has been replaced;  following end of new file\n");
    EXPECT_EQ(r.status, 0);
  }
}

// A shell starts the writer in the background and becomes the program
// (exec), so the writer is the program's own child: when it ends it stays a
// zombie, which the existence probe alone takes for a live process.
TEST(FollowPid, WatchedProcessThatIsTheProgramsOwnChild)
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

// A live process counts as alive also when the program may not signal it
// (kill fails with EPERM): a process of another user. As root the program
// runs as the unprivileged user and watches this process; as another user
// it watches process 1, when that is not its own.
TEST(FollowPid, WatchedProcessAliveKeepsFollowing)
{
  for (bool const other_user : {false, true}) {
    SCOPED_TRACE(other_user ? "of another user" : "of the same user");
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    rt::write_file(dir / "f", "a\n");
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
    Invocation s =
      follow_invocation(dir, {"-f", "--pid=" + std::to_string(watched), "f"});
    s.unprivileged = unprivileged;
    Child c = rt::start(s);
    Reaper reap{c};
    WAIT_OUT(c, "a\n");
    rt::append_file(dir / "f", "b\n");
    WAIT_OUT(c, "a\nb\n");
    // A program that took the process for dead would end after one idle
    // pass; many go by here.
    rt::drain(c, 0.5);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, "a\nb\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.signal, SIGTERM);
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

}  // namespace
