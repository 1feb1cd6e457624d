// strace.h: runs the program under strace, for the tests that watch its
// system calls or make one of them fail where no file could.  strace and
// the program run through the harness as a process group of their own, so
// that ending a run ends both.
#pragma once
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/syscall.h>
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
    RT_SKIP_UNDER_EMULATION("strace would trace the emulator");               \
    std::string const why_ = rt::strace_unavailable();                        \
    RT_REQUIRE(why_.empty(), "strace", why_);                                 \
  } while (0)

// `strace STRACE_ARGS rendle ARGS` in CWD, with standard input /dev/null,
// standard output a pipe (or OUT_TO) and standard error a pipe, which
// strace and the program share; the two are a process group, ended as one.
// The program gets LC_ALL=LOCALE and the sanitizer options of this process,
// less the leak checker, which refuses to run under a tracer.
inline Invocation
traced_invocation(std::vector<std::string> const &strace_args,
                  std::vector<std::string> const &args, std::string const &cwd,
                  std::string const &locale = "C", Out out_to = Out::Capture)
{
  Invocation how;
  how.wrapper = {"strace"};
  how.wrapper.insert(how.wrapper.end(), strace_args.begin(),
                     strace_args.end());
  how.own_group = true;
  how.args = args;
  how.cwd = cwd;
  how.out = out_to;
  char const *asan = getenv("ASAN_OPTIONS");
  how.env = {"LC_ALL=" + locale, std::string("ASAN_OPTIONS=")
                                   + (asan ? asan : "") + ":detect_leaks=0"};
  return how;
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
                            Out out_to = Out::Capture)
{
  Result r =
    run(traced_invocation({"-o", dir / "trace", "-e", "trace=" + calls}, args,
                          dir.path, "C", out_to));
  return {r.status, r.out, r.err, split_lines(read_file(dir / "trace"))};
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
  Result r = run(traced_invocation({"-o", "/dev/null", "-e", inject}, args,
                                   dir.path, locale));
  return {r.out, r.err, r.status};
}

// The number of the first call CALL on a file under DIR in a traced run of
// `rendle ARGS`, counting every CALL of the process from its start, and
// the descriptor it names; 0 and -1 when there is none.
inline std::pair<int, int>
first_call_under(TempDir const &dir, std::string const &call,
                 std::vector<std::string> const &args,
                 char const *locale = "C")
{
  run(traced_invocation({"-y", "-o", dir / "trace", "-e", "trace=" + call},
                        args, dir.path, locale));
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
