// hold.h: holds the traced program at exact moments, the entries of
// chosen system calls, so that a test can change the files there and let it
// go on.  The program is started with Invocation::traced.
#pragma once
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "harness.h"

namespace rt {

using Syscall = __ptrace_syscall_info;

// One moment to hold the program at: the entry of the Nth system call that
// MATCH accepts, counted from the moment held before; AT runs there.
struct Hold {
  std::function<bool(pid_t, Syscall const &)> match;
  int nth;
  std::function<void()> at;
};

// Runs the traced child to each moment in turn, and then lets it go on
// untraced.  False when it never got to one of them within TIMEOUT seconds
// (it is then killed).
inline bool hold_at_each(Child &t, std::vector<Hold> const &holds,
                         double timeout)
{
  // A watchdog ends a run that never gets there; waitpid then returns.
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::duration<double>(timeout),
                     [&] { return finished; }))
      kill(t.pid, SIGKILL);
  });
  auto stop_watchdog = [&] {
    {
      std::lock_guard<std::mutex> lock(m);
      finished = true;
    }
    cv.notify_one();
    watchdog.join();
  };

  int status;
  if (waitpid(t.pid, &status, 0) != t.pid || !WIFSTOPPED(status)) {
    stop_watchdog();
    return false;
  }
  ptrace(PTRACE_SETOPTIONS, t.pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int sig = 0;
  for (Hold const &h : holds) {
    int seen = 0;
    for (;;) {
      if (ptrace(PTRACE_SYSCALL, t.pid, nullptr, sig) != 0
          || waitpid(t.pid, &status, 0) != t.pid || !WIFSTOPPED(status)) {
        stop_watchdog();
        return false;
      }
      sig = 0;
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        sig = WSTOPSIG(status);
        continue;
      }
      Syscall info = {};
      ptrace(PTRACE_GET_SYSCALL_INFO, t.pid, sizeof info, &info);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY && h.match(t.pid, info)
          && ++seen == h.nth)
        break;
    }
    h.at();
  }
  bool const detached = ptrace(PTRACE_DETACH, t.pid, nullptr, nullptr) == 0;
  stop_watchdog();
  return detached;
}

// One moment: the Nth system call that MATCH accepts.
inline bool hold_at(Child &t,
                    std::function<bool(pid_t, Syscall const &)> const &match,
                    int nth, std::function<void()> const &at, double timeout)
{
  return hold_at_each(t, {{match, nth, at}}, timeout);
}

// Whether the call entering opens NAME, as the program names it.
inline bool opens(pid_t p, Syscall const &info, std::string const &name)
{
  if (info.entry.nr != SYS_openat)
    return false;
  char path[256] = {};
  iovec local = {path, sizeof path - 1};
  iovec remote = {reinterpret_cast<void *>(info.entry.args[1]),
                  sizeof path - 1};
  if (process_vm_readv(p, &local, 1, &remote, 1, 0) <= 0)
    return false;
  return name == path;
}

// Whether the call entering is a seek from WHENCE.  A 32-bit program with
// 64-bit offsets seeks with _llseek, whose whence comes last.
inline bool seeks(Syscall const &info, int whence)
{
#ifdef SYS__llseek
  if (info.entry.nr == SYS__llseek)
    return static_cast<int>(info.entry.args[4]) == whence;
#endif
  return info.entry.nr == SYS_lseek
         && static_cast<int>(info.entry.args[2]) == whence;
}

// Whether the call entering takes a file's status, by whichever call the
// C library of this build uses for fstat.
inline bool takes_status(Syscall const &info)
{
  long const calls[] = {
#ifdef SYS_newfstatat
    SYS_newfstatat,
#endif
#ifdef SYS_fstat64
    SYS_fstat64,
#endif
#ifdef SYS_fstatat64
    SYS_fstatat64,
#endif
#ifdef SYS_statx
    SYS_statx,
#endif
    SYS_fstat,
  };
  for (long nr : calls)
    if (info.entry.nr == static_cast<unsigned long long>(nr))
      return true;
  return false;
}

}  // namespace rt
