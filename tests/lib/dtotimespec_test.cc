// dtotimespec: seconds as a double to a timespec, rounded up to a whole
// nanosecond and saturated at the ends of time_t.
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "dtotimespec.h"

namespace {

constexpr time_t tmin = std::numeric_limits<time_t>::min();
constexpr time_t tmax = std::numeric_limits<time_t>::max();

struct Case {
  double sec;
  time_t s;
  long ns;
};

TEST(Dtotimespec, Table)
{
  Case const cases[] = {
    {0.0, 0, 0},
    {-0.0, 0, 0},
    {1.0, 1, 0},
    {1.5, 1, 500000000},
    {0.1, 0, 100000000},
    {1e-10, 0, 1},  // a fraction of a nanosecond rounds up
    {1e-9, 0, 1},
    {0.05, 0, 50000000},
    {2.999999999, 2, 999999999},
    {2.9999999999, 3, 0},   // rounding up carries into the seconds
    {-1.5, -2, 500000000},  // nanoseconds stay in [0, 1e9)
    {-1.0, -1, 0},
    {-0.25, -1, 750000000},
    {1e300, tmax, 999999999},
    {HUGE_VAL, tmax, 999999999},
    {-1e300, tmin, 0},
    {-HUGE_VAL, tmin, 0},
    {std::nan(""), tmin, 0},
    {-std::nan(""), tmin, 0},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(c.sec);
    struct timespec const t = dtotimespec(c.sec);
    EXPECT_EQ(t.tv_sec, c.s);
    EXPECT_EQ(t.tv_nsec, c.ns);
  }
}

TEST(Dtotimespec, LargestInRangeValuesDoNotOverflow)
{
  // Just below the largest time_t a double holds no fraction any more.
  double const below = std::nextafter(static_cast<double>(tmax), 0.0);
  struct timespec const t = dtotimespec(below);
  EXPECT_EQ(t.tv_sec, static_cast<time_t>(below));
  EXPECT_EQ(t.tv_nsec, 0);
  struct timespec const at = dtotimespec(static_cast<double>(tmax));
  EXPECT_EQ(at.tv_sec, tmax);
  EXPECT_EQ(at.tv_nsec, 999999999);
}

}  // namespace
