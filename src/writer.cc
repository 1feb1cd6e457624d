// writer.cc: whether the watched process still runs.  The existence probe
// alone finds a process that has ended but is not yet reaped; that one is
// told apart by asking its parent's question when it is our own child, and
// by its state in /proc when it is not.
#include "writer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>

#include "memrchr.h"
#include "safe-read.h"
#include "system.h"

#include "config.h"

namespace {

// True only when /proc says P has ended (a zombie, or dead); where there is
// no /proc, or it cannot be read, nothing is known.
bool ended_by_proc(System const &system, pid_t p)
{
#if HAVE_PROC_PID_STAT
  char path[32];
  snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(p));
  int const fd = system.open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // The command is short enough that the state is within the buffer.
  char buf[256];
  size_t const n = system.read(fd, buf, sizeof buf);
  system.close(fd);
  return n != SAFE_READ_ERROR && proc_stat_says_ended(buf, n);
#else
  (void)system;
  (void)p;
  return false;
#endif
}

}  // namespace

bool proc_stat_says_ended(char const *buf, size_t n)
{
  // "PID (COMMAND) STATE ...": the command may hold ") ", but nothing after
  // it does, so the state follows the last ")".
  char const *const paren =
    static_cast<char const *>(find_last_byte(buf, ')', n));
  if (paren == nullptr || buf + n - paren < 3 || paren[1] != ' ')
    return false;
  char const state = paren[2];
  return state == 'Z' || state == 'X' || state == 'x';
}

bool process_is_alive(System const &system, pid_t p)
{
  if (system.kill(p, 0) != 0 && errno != EPERM)
    return false;
  // A child of this program that has ended is reaped here, so that it is
  // not found again.
  if (system.reap(p) == p)
    return false;
  return !ended_by_proc(system, p);
}
