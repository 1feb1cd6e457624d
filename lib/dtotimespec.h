// dtotimespec: a count of seconds as a double turned into a timespec,
// saturated to what time_t can hold.
#pragma once
#include <ctime>

#include "type-widths.h"

constexpr struct timespec make_timespec(time_t s, long ns)
{
  struct timespec r {};
  r.tv_sec = s;
  r.tv_nsec = ns;
  return r;
}

// SEC rounded up to a whole nanosecond; NaN and values below the range give
// the smallest time_t, values above it the largest time_t and 999999999 ns.
struct timespec dtotimespec(double sec);
