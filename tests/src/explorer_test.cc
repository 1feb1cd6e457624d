// The follow loop explored in process against a simulated system: every
// seed a case of writer steps at call boundaries, checked against what was
// written (see explorer.h).
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "explorer.h"
#include "harness.h"

namespace {

uint64_t from_environment(char const *name, uint64_t otherwise)
{
  char const *value = getenv(name);
  return value != nullptr && *value != '\0' ? strtoull(value, nullptr, 10)
                                            : otherwise;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The default seeds, or RENDLE_EXPLORER_SEEDS of them; the first failure
// stops the run with its replay.
TEST(Explorer, DefaultSeeds)
{
  RT_SKIP_WITH_WHOLE_SECONDS("the simulated system's changes come "
                             "microseconds apart");
  // The simulation is the same code on every machine, and the native builds
  // run all the seeds; under emulation, some ten times slower, a tenth, and
  // under the address sanitizer, whose every fork of a case costs some
  // fifty times a plain one, a tenth too.
  uint64_t const n = from_environment(
    "RENDLE_EXPLORER_SEEDS", rt::emulated() || kAddressSanitizer ? 300 : 3000);
  for (uint64_t seed = 1; seed <= n; seed++) {
    Exploration const e = explore_seed(seed);
    ASSERT_TRUE(e.ok) << e.replay;
  }
}

// One seed again, RENDLE_EXPLORER_SEED (1 when unset), to replay a failure.
TEST(Explorer, OneSeed)
{
  RT_SKIP_WITH_WHOLE_SECONDS("the simulated system's changes come "
                             "microseconds apart");
  Exploration const e =
    explore_seed(from_environment("RENDLE_EXPLORER_SEED", 1));
  EXPECT_TRUE(e.ok) << e.replay;
}

}  // namespace
