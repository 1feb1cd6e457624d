// A fortified build must not reach this file's ppoll through the C
// library's checking wrapper: glibc 2.36's calls the entry point of 32-bit
// times even where the build asks for 64-bit ones, and the kernel would
// read the interval as two halves of it.  The wrapper checks only that
// the array holds N_FDS records, which is the caller's to keep.
#undef _FORTIFY_SOURCE

#include "timed-poll.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <limits>

#include "config.h"

#if HAVE_PPOLL

int timed_poll(struct pollfd *fds, nfds_t n_fds,
               struct timespec const *timeout)
{
  return ppoll(fds, n_fds, timeout, nullptr);
}

#else

namespace {

constexpr long kNanosPerSecond = 1000000000;

// NOW + INTERVAL, or the last time there is when that is past it.
struct timespec end_of(struct timespec const &now,
                       struct timespec const &interval)
{
  time_t const last = std::numeric_limits<time_t>::max();
  if (interval.tv_sec > last - now.tv_sec - 1)
    return {last, kNanosPerSecond - 1};
  struct timespec end = {now.tv_sec + interval.tv_sec,
                         now.tv_nsec + interval.tv_nsec};
  if (end.tv_nsec >= kNanosPerSecond) {
    end.tv_sec++;
    end.tv_nsec -= kNanosPerSecond;
  }
  return end;
}

// The milliseconds from NOW to END, rounded up so that no wait ends
// early; 0 once END has come, at most INT_MAX.
int ms_until(struct timespec const &now, struct timespec const &end)
{
  if (end.tv_sec < now.tv_sec
      || (end.tv_sec == now.tv_sec && end.tv_nsec <= now.tv_nsec))
    return 0;
  int64_t const whole_seconds = int64_t{end.tv_sec} - now.tv_sec;
  if (whole_seconds > INT_MAX / 1000)
    return INT_MAX;
  int64_t const nanos = whole_seconds * kNanosPerSecond
                        + (end.tv_nsec - now.tv_nsec);
  return static_cast<int>((nanos + 999999) / 1000000);
}

}  // namespace

int timed_poll(struct pollfd *fds, nfds_t n_fds,
               struct timespec const *timeout)
{
  if (timeout == nullptr)
    return poll(fds, n_fds, -1);
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
    return -1;
  struct timespec const end = end_of(now, *timeout);
  for (;;) {
    int const n = poll(fds, n_fds, ms_until(now, end));
    if (n != 0)
      return n;
    // A long interval is waited in parts of INT_MAX milliseconds.
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
      return -1;
    if (ms_until(now, end) == 0)
      return 0;
  }
}

#endif
