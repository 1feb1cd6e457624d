// timed-poll: waiting for events on descriptors for an interval given to
// the nanosecond, with 64-bit times on every build.
#pragma once
#include <ctime>
#include <poll.h>

// As ppoll with no change of the signal mask: waits up to TIMEOUT (without
// end when it is null) for the events of the N_FDS records of FDS, and
// returns how many have one, 0 when the interval passed, or -1 with errno
// (EINTR when a signal came).  Where the C library has no ppoll it waits
// with poll and the monotonic clock, never less than TIMEOUT and at most
// a millisecond more.
int timed_poll(struct pollfd *fds, nfds_t n_fds,
               struct timespec const *timeout);
