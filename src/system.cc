// system.cc: the real system behind the seam.
#include "system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fd-limit.h"
#include "open-safer.h"
#include "safe-read.h"
#include "timed-poll.h"
#include "xnanosleep.h"

namespace {

int open_for_reading(char const *name, int flags)
{
  return open_safer(name, flags);
}

// fcntl is variadic, so its address does not fit the fixed three-int pointer in System.
int fcntl_int(int fd, int cmd, int arg)
{
  return fcntl(fd, cmd, arg);
}

int monotonic_clock(struct timespec *now)
{
  return clock_gettime(CLOCK_MONOTONIC, now);
}

bool is_terminal(int fd)
{
  return isatty(fd) != 0;
}

pid_t reap_if_ended(pid_t p)
{
  // Yields p once that child has ended, 0 while it runs, -1 if p is no child; process_is_alive
  // counts only p as an end.
  return waitpid(p, nullptr, WNOHANG);
}

}  // namespace

// Entries must keep the order of System's fields; one left out would be a null pointer.
System const real_system = {
  .open = open_for_reading,
  .stat = stat,
  .fstat = fstat,
  .read = safe_read,
  .pread = pread,
  .write = write,
  .is_terminal = is_terminal,
  .lseek = lseek,
  .close = close,
  .fcntl = fcntl_int,
  .sleep = xnanosleep,
  .timed_poll = timed_poll,
  .clock = monotonic_clock,
  .kill = kill,
  .reap = reap_if_ended,
  .raise = raise,
  .raise_fd_limit = raise_fd_limit,
};
