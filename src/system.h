// system.h: the kernel as the program reaches it, standard output
// included, one small record of function pointers.  The real system is the default;
// a test may install a simulated one, and every call then goes there.
#pragma once
#include <cstddef>
#include <ctime>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "type-widths.h"

struct System {
  // open(2) for reading, never returning descriptors 0 to 2.
  int (*open)(char const *name, int flags);
  int (*stat)(char const *name, struct stat *st);
  int (*fstat)(int fd, struct stat *st);
  // Bytes read, 0 at the end, or SAFE_READ_ERROR with errno set; an
  // interruption is retried.
  size_t (*read)(int fd, void *buf, size_t n);
  // A positioned read, leaving the descriptor's offset alone.
  ssize_t (*pread)(int fd, void *buf, size_t n, off_t offset);
  // write(2), one call: the count written, or -1 with errno.  Standard
  // output's every byte goes this way.
  ssize_t (*write)(int fd, void const *buf, size_t n);
  // isatty(3): whether FD is a terminal.
  bool (*is_terminal)(int fd);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*close)(int fd);
  // fcntl(2) with an int argument (F_GETFL ignores it).
  int (*fcntl)(int fd, int cmd, int arg);
  // One sleep of SECONDS, retried when interrupted: 0, or -1 with errno.
  int (*sleep)(double seconds);
  // Waits for events on FDS (see timed-poll.h); a null TIMEOUT waits for
  // ever.
  int (*timed_poll)(struct pollfd *fds, nfds_t n,
                    struct timespec const *timeout);
  // The monotonic clock.
  int (*clock)(struct timespec *now);
  // The process probe: kill(P, 0), waitpid(P, nullptr, WNOHANG).
  int (*kill)(pid_t p, int sig);
  pid_t (*reap)(pid_t p);
  // raise(3): SIG sent to this process, as a write to a pipe with no reader
  // does.
  int (*raise)(int sig);
  // Room for N_MORE descriptors above those open (see fd-limit.h).
  bool (*raise_fd_limit)(size_t n_more);
};

// The system of the machine; a run (run_record.h) calls the one it was
// made with, which a test may make a simulated one.
extern System const real_system;
