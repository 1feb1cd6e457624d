// follow_harness.h: what the following tests share: a run with a short
// sleep interval in a test's directory, processes to watch with --pid, and
// bounded waits for the program's output and its messages that fail the
// test with both shown.
#pragma once
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace rt {

// Seconds any one wait for the program may take.
constexpr double kWait = 5;

// `rendle -s 0.05 ARGS` in DIR.
inline Invocation follow_invocation(TempDir const &dir,
                                    std::vector<std::string> const &args)
{
  Invocation s;
  s.args = {"-s", "0.05"};
  s.args.insert(s.args.end(), args.begin(), args.end());
  s.cwd = dir.path;
  return s;
}

// `rendle -F --max-unchanged-stats=0 -s 0.01 NAME` in DIR, traced, with
// descriptors 0 to 2 and NAME's alone: every idle re-check's open finds no
// descriptor to spare.
inline Invocation at_the_descriptor_limit(TempDir const &dir,
                                          std::string const &name)
{
  Invocation how;
  how.args = {"-F", "--max-unchanged-stats=0", "-s", "0.01", name};
  how.cwd = dir.path;
  how.traced = true;
  how.limits = {{RLIMIT_NOFILE, 4}};
  how.close_others = true;
  return how;
}

// The number of a process that has exited and been reaped, for --pid: the
// follow loop then ends after one idle pass. -1 when there is no fork.
inline pid_t dead_pid()
{
  pid_t const p = fork();
  if (p == 0)
    _exit(0);
  if (p > 0)
    waitpid(p, nullptr, 0);
  return p;
}

// A process that lives until it is killed, for --pid; -1 when there is no
// fork.  Hold it in a Helper.  Should the test process itself die, the
// sleeper dies with it, and it never holds the run's output open.
inline pid_t spawn_sleeper()
{
  pid_t const parent = getpid();
  pid_t const p = fork();
  if (p == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
      _exit(0);
    int const null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; fd++)
      dup2(null, fd);
    for (;;)
      pause();
  }
  return p;
}

inline void kill_and_reap(pid_t p)
{
  kill(p, SIGKILL);
  waitpid(p, nullptr, 0);
}

}  // namespace rt

// Waits at most kWait for TEXT to appear in what the child C has written
// to its standard output (WAIT_OUT) or its standard error (WAIT_ERR); a
// failure shows the text and both streams, escaped.
#define WAIT_OUT(c, text)                                                     \
  ASSERT_TRUE(rt::wait_out(c, text, rt::kWait))                               \
    << "waiting for output " << testing::PrintToString(std::string(text))     \
    << "\nout: " << testing::PrintToString((c).out_buf)                       \
    << "\nerr: " << testing::PrintToString((c).err_buf)
#define WAIT_ERR(c, text)                                                     \
  ASSERT_TRUE(rt::wait_err(c, text, rt::kWait))                               \
    << "waiting for message " << testing::PrintToString(std::string(text))    \
    << "\nout: " << testing::PrintToString((c).out_buf)                       \
    << "\nerr: " << testing::PrintToString((c).err_buf)
