// strace.h: runs the program under strace, for the tests that watch its
// system calls or make one of them fail where no file could.  strace and
// the program run in a process group of their own, so that ending a run
// ends both.
#pragma once
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "harness.h"

namespace rt {

// Empty when strace can trace here, else why it cannot.
inline std::string strace_unavailable()
{
  if (system("command -v strace >/dev/null 2>&1") != 0)
    return "strace is not installed";
  if (system("strace -o /dev/null true >/dev/null 2>&1") != 0)
    return "strace cannot trace processes here";
  return "";
}

// Skips the test when strace is unavailable, or fails it under CI, where
// the suite is meant to run whole.
#define REQUIRE_STRACE()                                                      \
  do {                                                                        \
    std::string const why_ = rt::strace_unavailable();                        \
    RT_REQUIRE(why_.empty(), "strace", why_);                                 \
  } while (0)

// Where the program's standard output goes under strace.
enum class TracedOut {
  Pipe,    // a pipe, read into Traced::out_buf
  Closed,  // descriptor 1 closed
};

struct Traced {
  pid_t pid = -1;  // strace, leader of the group
  int out = -1;    // the program's standard output
  std::string out_buf;
  std::string err_path;  // standard error of strace and the program
};

// Starts `strace STRACE_ARGS rendle ARGS` in CWD, with standard input
// /dev/null, standard output a pipe (or closed, as OUT says) and standard
// error the file ERR_PATH.
// The program gets LC_ALL=LOCALE and the sanitizer options of this process,
// less the leak checker, which refuses to run under a tracer.
inline Traced start_traced(std::vector<std::string> const &strace_args,
                           std::vector<std::string> const &args,
                           std::string const &cwd, std::string const &err_path,
                           std::string const &locale = "C",
                           TracedOut out_to = TracedOut::Pipe)
{
  std::vector<std::string> argv = {"strace"};
  argv.insert(argv.end(), strace_args.begin(), strace_args.end());
  argv.push_back(RENDLE_BIN);
  argv.insert(argv.end(), args.begin(), args.end());
  Invocation how;
  char const *asan = getenv("ASAN_OPTIONS");
  how.env = {"LC_ALL=" + locale, std::string("ASAN_OPTIONS=")
                                   + (asan ? asan : "") + ":detect_leaks=0"};
  std::vector<std::string> env = environment(how);

  Traced t;
  t.err_path = err_path;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    abort();
  pid_t const p = fork();
  if (p < 0)
    abort();
  if (p == 0) {
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool const out_set = out_to == TracedOut::Closed
                           ? close(1) == 0 || errno == EBADF
                           : dup2(out[1], 1) >= 0;
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || !out_set || dup2(err, 2) < 0
        || chdir(cwd.c_str()) != 0)
      _exit(127);
    std::vector<char *> a, e;
    for (auto &s : argv)
      a.push_back(s.data());
    a.push_back(nullptr);
    for (auto &s : env)
      e.push_back(s.data());
    e.push_back(nullptr);
    execvpe("strace", a.data(), e.data());
    _exit(127);
  }
  setpgid(p, p);
  close(out[1]);
  t.pid = p;
  t.out = out[0];
  fcntl(t.out, F_SETFL, O_NONBLOCK);
  return t;
}

// The descriptor that TRACE shows for the open of NAME, as the program
// named it, or -1.
inline int opened_fd(std::vector<std::string> const &trace,
                     std::string const &name)
{
  std::string const call = "openat(AT_FDCWD, \"" + name + "\", ";
  for (auto const &l : trace)
    if (l.rfind(call, 0) == 0) {
      size_t const eq = l.rfind("= ");
      return eq == std::string::npos ? -1 : atoi(l.c_str() + eq + 2);
    }
  return -1;
}

// Whether LINE of a trace takes the status of descriptor FD, by whichever
// call the C library of this build makes for fstat.
inline bool takes_status_of(std::string const &line, int fd)
{
  std::string const args = "(" + std::to_string(fd) + ",";
  for (char const *call : {"fstat", "fstat64", "newfstatat", "statx"})
    if (line.rfind(call + args, 0) == 0)
      return true;
  return false;
}

// Collects the program's output until it holds NEEDLE; false after TIMEOUT
// seconds or at its end.
inline bool wait_traced_out(Traced &t, std::string const &needle,
                            double timeout = 10)
{
  for (int waited_ms = 0; t.out_buf.find(needle) == std::string::npos;) {
    if (waited_ms > timeout * 1000)
      return false;
    pollfd p = {t.out, POLLIN, 0};
    if (poll(&p, 1, 20) < 0 && errno != EINTR)
      return false;
    waited_ms += 20;
    char buf[4096];
    ssize_t n = read(t.out, buf, sizeof buf);
    if (n > 0)
      t.out_buf.append(buf, static_cast<size_t>(n));
    else if (n == 0)
      return t.out_buf.find(needle) != std::string::npos;
  }
  return true;
}

// Reads what the program wrote so far, without waiting.
inline void drain_traced(Traced &t)
{
  char buf[4096];
  ssize_t n;
  while ((n = read(t.out, buf, sizeof buf)) > 0)
    t.out_buf.append(buf, static_cast<size_t>(n));
}

// Waits up to TIMEOUT seconds for strace to end, then kills the group;
// returns strace's exit status, which is the program's, or -1 when the
// run was killed.
inline int end_traced(Traced &t, double timeout = 20)
{
  // strace is reaped only after the group is killed, so that the group's
  // number cannot have gone to another process in between.
  siginfo_t info = {};
  for (int waited_ms = 0;; waited_ms += 10) {
    drain_traced(t);
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(t.pid), &info,
               WEXITED | WNOHANG | WNOWAIT)
          != 0
        || info.si_pid != 0)
      break;
    if (waited_ms > timeout * 1000) {
      kill(-t.pid, SIGKILL);
      break;
    }
    usleep(10000);
  }
  kill(-t.pid, SIGKILL);
  int status = 0;
  pid_t const got = waitpid(t.pid, &status, 0);
  drain_traced(t);
  close(t.out);
  t.pid = -1;
  return got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a traced run that a failed assertion left going.
struct TracedReaper {
  Traced &t;
  ~TracedReaper()
  {
    if (t.pid > 0)
      end_traced(t, 0);
  }
};

// A run of `rendle ARGS` in DIR under strace, recording the system calls
// CALLS (a list such as "openat,read") for the test to read.
struct CallLog {
  int status;  // the program's exit status, -1 when the run was killed
  std::string out;
  std::string err;
  std::vector<std::string> calls;  // one line of strace per call
};

inline CallLog traced_calls(TempDir const &dir, std::string const &calls,
                            std::vector<std::string> const &args,
                            TracedOut out_to = TracedOut::Pipe)
{
  Traced t = start_traced({"-o", dir / "trace", "-e", "trace=" + calls}, args,
                          dir.path, dir / "err", "C", out_to);
  int const status = end_traced(t);
  return {status, t.out_buf, read_file(dir / "err"),
          split_lines(read_file(dir / "trace"))};
}

// What a run under strace wrote, and its exit status.
struct Faulted {
  std::string out;
  std::string err;
  int status;
};

// The name of the system call that the C library of this build makes for
// CALL: a 32-bit build with 64-bit offsets seeks with _llseek and changes
// descriptor flags with fcntl64.
inline std::string as_called(std::string const &call)
{
#ifdef SYS__llseek
  if (call == "lseek")
    return "_llseek";
#endif
#ifdef SYS_fcntl64
  if (call == "fcntl")
    return "fcntl64";
#endif
  return call;
}

// Runs `rendle ARGS` in DIR under strace with the system call FAULT failing
// with EIO; WHEN picks its Nth call alone, 0 every call.
inline Faulted with_fault(TempDir const &dir, char const *fault, int when,
                          std::vector<std::string> const &args,
                          char const *locale = "C")
{
  std::string inject = "inject=" + as_called(fault) + ":error=EIO";
  if (when != 0)
    inject += ":when=" + std::to_string(when);
  Traced t = start_traced({"-o", "/dev/null", "-e", inject}, args, dir.path,
                          dir / "err", locale);
  int const status = end_traced(t);
  return {t.out_buf, read_file(dir / "err"), status};
}

// The number of the first call CALL on a file under DIR in a traced run of
// `rendle ARGS`, counting every CALL of the process from its start, and
// the descriptor it names; 0 and -1 when there is none.
inline std::pair<int, int>
first_call_under(TempDir const &dir, std::string const &call,
                 std::vector<std::string> const &args,
                 char const *locale = "C")
{
  Traced t = start_traced({"-y", "-o", dir / "trace", "-e", "trace=" + call},
                          args, dir.path, dir / "err", locale);
  end_traced(t);
  std::string const prefix = call + "(";
  std::string const needle = "<" + dir.path + "/";
  int n = 0;
  for (auto const &line : split_lines(read_file(dir / "trace"))) {
    if (line.rfind(prefix, 0) != 0)
      continue;
    n++;
    if (line.find(needle) != std::string::npos)
      return {n, atoi(line.c_str() + prefix.size())};
  }
  return {0, -1};
}

}  // namespace rt
