// writer.cc: whether the watched process still runs.  The existence probe
// alone finds a process that has ended but is not yet reaped; that one is
// told apart by asking its parent's question when it is our own child, and
// by its state in /proc when it is not.
#include "writer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config.h"

namespace {

// True only when /proc says P has ended (a zombie, or dead); where there is
// no /proc, or it cannot be read, nothing is known.
bool ended_by_proc(pid_t p)
{
#if HAVE_PROC_PID_STAT
  char path[32];
  snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(p));
  int const fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // "PID (COMMAND) STATE ...": the command may hold ") ", but nothing after
  // it does, and it is short enough that the state is within the buffer.
  char buf[256];
  ssize_t const n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0)
    return false;
  buf[n] = '\0';
  char const *const paren = strrchr(buf, ')');
  if (paren == nullptr || paren[1] != ' ')
    return false;
  char const state = paren[2];
  return state == 'Z' || state == 'X' || state == 'x';
#else
  (void)p;
  return false;
#endif
}

}  // namespace

bool process_is_alive(pid_t p)
{
  if (kill(p, 0) != 0 && errno != EPERM)
    return false;
  // A child of this program that has ended is reaped here, so that it is
  // not found again.
  if (waitpid(p, nullptr, WNOHANG) == p)
    return false;
  return !ended_by_proc(p);
}
