// How a follow run ends when its job is over, black-box: the reader of its
// standard output has gone while no data comes, or the watched process has
// ended but nobody has reaped it yet.  Neither run is given an append that
// would end it the old way, so ending at all, within a bounded wait, is
// what each test shows.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "follow_harness.h"
#include "harness.h"

namespace {

using rt::Child;
using rt::Invocation;
using rt::kWait;
using rt::Out;
using rt::Reaper;
using rt::Result;
using rt::Sigpipe;
using rt::TempDir;

// Reads FD until what came ends with WANT, for at most kWait.
bool read_until(int fd, std::string const &want, std::string &got)
{
  for (int i = 0; i < kWait * 100; i++) {
    if (got.size() >= want.size()
        && got.compare(got.size() - want.size(), want.size(), want) == 0)
      return true;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10) == 1) {
      char buf[256];
      ssize_t const n = read(fd, buf, sizeof buf);
      if (n <= 0)
        return false;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  return false;
}

// The kinds of standard output whose reader can go: the test keeps the
// reading side, the program gets the other on descriptor 1.
struct Channel {
  char const *what;
  // Fills ENDS with {the test's reading side, the program's side}.
  bool (*make)(TempDir const &dir, int ends[2]);
};

bool make_pipe(TempDir const &, int ends[2])
{
  return pipe(ends) == 0;
}

bool make_fifo(TempDir const &dir, int ends[2])
{
  std::string const path = dir / "out.fifo";
  if (mkfifo(path.c_str(), 0600) != 0)
    return false;
  ends[0] = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ends[1] = open(path.c_str(), O_WRONLY);
  return ends[0] >= 0 && ends[1] >= 0;
}

bool make_socket(TempDir const &, int ends[2])
{
  return socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0;
}

// `rendle -s 0.05 -f IN` with standard output on a pipe, FIFO or socket
// whose reader leaves once the first line came and nothing more does: the
// run ends as a write to it would have, the signal by default, else the
// failure of the write and status 1, with nothing more at exit.  IN is a
// regular file, polled, or a FIFO whose writer stays, waited on in read.
TEST(FollowEnd, ReaderOfStandardOutputLeavesWhileIdle)
{
  Channel const channels[] = {
    {"a pipe", make_pipe},
    {"a FIFO", make_fifo},
    {"a socket", make_socket},
  };
  for (bool const fifo_in : {false, true}) {
    for (Channel const &k : channels) {
      for (Sigpipe disposition : {Sigpipe::Default, Sigpipe::Ignore}) {
        bool const ignored = disposition == Sigpipe::Ignore;
        SCOPED_TRACE(std::string(fifo_in ? "FIFO" : "file") + " to " + k.what
                     + (ignored ? ", ignored" : ""));
        TempDir dir;
        std::string const in = fifo_in ? "in.fifo" : "log";
        if (fifo_in) {
          ASSERT_EQ(mkfifo((dir / in).c_str(), 0600), 0);
        } else {
          rt::write_file(dir / in, "READY\n");
        }
        int ends[2];
        ASSERT_TRUE(k.make(dir, ends)) << strerror(errno);
        fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        Invocation s = rt::follow_invocation(dir, {"-f", in});
        s.shell = "exec \"$0\" \"$@\" >&" + std::to_string(ends[1]) + " "
                  + std::to_string(ends[1]) + ">&-";
        s.sigpipe = disposition;
        Child c = rt::start(s);
        Reaper reap{c};
        close(ends[1]);
        std::string got;
        bool came = true;
        int writer = -1;
        if (fifo_in) {
          // The first writer's end ends the initial pass; the second
          // stays, so that the loop waits in read.
          int const first = rt::open_fifo_writer(dir / in);
          ASSERT_GE(first, 0);
          ASSERT_EQ(write(first, "READY\n", 6), 6);
          close(first);
          came = read_until(ends[0], "READY\n", got);
          writer = open((dir / in).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          came = came && writer >= 0 && write(writer, "more\n", 5) == 5
                 && read_until(ends[0], "more\n", got);
        } else {
          came = read_until(ends[0], "READY\n", got);
        }
        close(ends[0]);
        Result r = rt::wait_exit(c, kWait);
        if (writer >= 0)
          close(writer);
        ASSERT_TRUE(came) << testing::PrintToString(got);
        EXPECT_FALSE(r.timed_out);
        if (ignored) {
          // Run by the shell, the program is named by its path.
          EXPECT_EQ(r.err, std::string(RENDLE_BIN)
                             + ": write error: " + rt::sys(EPIPE) + "\n");
          EXPECT_EQ(r.status, 1);
        } else {
          EXPECT_EQ(r.err, "");
          EXPECT_EQ(r.signal, SIGPIPE);
        }
      }
    }
  }
}

// A pipe left for a while and a terminal, a file or /dev/null on standard
// output: the idle run goes on, and what comes later is written.
TEST(FollowEnd, OtherOutputsKeepAnIdleRunGoing)
{
  struct Case {
    char const *what;
    Out out;
    std::string path;  // for Out::File; empty: the test's directory's "out"
  } const cases[] = {
    {"a pipe whose reader stays", Out::Capture, ""},
    {"a regular file", Out::File, ""},
    {"/dev/null", Out::File, "/dev/null"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    rt::write_file(dir / "log", "a\n");
    Invocation s = rt::follow_invocation(dir, {"-f", "log"});
    s.out = k.out;
    s.out_path = k.path.empty() ? dir / "out" : k.path;
    Child c = rt::start(s);
    Reaper reap{c};
    rt::drain(c, 0.3);  // some idle intervals
    rt::append_file(dir / "log", "b\n");
    if (k.out == Out::Capture)
      WAIT_OUT(c, "a\nb\n");
    else
      rt::drain(c, 0.3);
    Result r = rt::stop(c);
    EXPECT_EQ(r.signal, SIGTERM) << "ended by itself: " << r.status;
    EXPECT_EQ(r.err, "");
    if (k.out == Out::Capture) {
      EXPECT_EQ(r.out, "a\nb\n");
    } else if (k.path.empty()) {
      EXPECT_EQ(rt::read_file(dir / "out"), "a\nb\n");
    }
  }
}

TEST(FollowEnd, ReaderLeavesAPseudoTerminal)
{
  // A terminal that hangs up is no broken pipe: the run is left to its
  // signal, as before.  Only the master side goes here, and the program
  // has no controlling terminal, so nothing is sent to it.
  int const master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string const slave = ptsname(master);
  TempDir dir;
  rt::write_file(dir / "log", "a\n");
  Invocation s = rt::follow_invocation(dir, {"-f", "log"});
  s.shell = "exec \"$0\" \"$@\" >" + rt::shell_quote(slave);
  Child c = rt::start(s);
  Reaper reap{c};
  std::string got;
  bool const came = read_until(master, "a\r\n", got);
  close(master);
  ASSERT_TRUE(came) << testing::PrintToString(got);
  rt::drain(c, 0.3);
  Result r = rt::stop(c);
  EXPECT_EQ(r.signal, SIGTERM) << "ended by itself: " << r.status;
  EXPECT_EQ(r.err, "");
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
TEST(FollowEnd, WatchedProcessThatIsAZombie)
{
  if (proc_state(getpid()) == 0)
    GTEST_SKIP() << "no /proc here to tell a zombie by";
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
