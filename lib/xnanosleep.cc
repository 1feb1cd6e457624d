#include "xnanosleep.h"

#include <cerrno>
#include <ctime>

#include "dtotimespec.h"

int xnanosleep(double seconds)
{
  struct timespec const ts_sleep = dtotimespec(seconds);
  for (;;) {
    // Some systems fail without setting errno; treat that as an interruption.
    errno = 0;
    if (nanosleep(&ts_sleep, nullptr) == 0)
      return 0;
    if (errno != EINTR && errno != 0)
      return -1;
  }
}
