#include "dtotimespec.h"

#include <limits>

struct timespec dtotimespec(double sec)
{
  constexpr long hz = 1000000000;
  constexpr time_t tmin = std::numeric_limits<time_t>::min();
  constexpr time_t tmax = std::numeric_limits<time_t>::max();
  double const min_representable = static_cast<double>(tmin);
  double const max_representable = (static_cast<double>(tmax) * hz + (hz - 1))
                                   / hz;

  // Written so that NaN fails both comparisons and lands on the minimum.
  if (!(min_representable < sec))
    return make_timespec(tmin, 0);
  if (!(sec < max_representable))
    return make_timespec(tmax, hz - 1);

  time_t s = static_cast<time_t>(sec);
  // Stored as a double: the x87 unit of a 32-bit x86 build keeps the
  // product with extra bits, which would round 0.1 s up to 100000001 ns.
  double const volatile frac = hz * (sec - static_cast<double>(s));
  long ns = static_cast<long>(frac);
  // Never sleep less than asked; NS is below HZ, exact as a double.
  ns += static_cast<double>(ns) < frac;
  s += ns / hz;
  ns %= hz;
  if (ns < 0) {
    s--;
    ns += hz;
  }
  return make_timespec(s, ns);
}
