// The whole program explored in process against a simulated world: every
// seed a case of a command line, a world and a writer's script, judged from
// the script and the poll schedule alone (see explorer/explorer.h).
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "explorer.h"
#include "harness.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

uint64_t from_environment(char const *name, uint64_t otherwise)
{
  char const *value = getenv(name);
  return value != nullptr && *value != '\0' ? strtoull(value, nullptr, 10)
                                            : otherwise;
}

// The default seeds, or RENDLE_EXPLORER_SEEDS of them; the first failure
// stops the run with its replay.
TEST(Explorer, DefaultSeeds)
{
  RT_SKIP_WITH_WHOLE_SECONDS("the simulated system's changes come "
                             "microseconds apart");
  // The simulation is the same code on every machine, and the native builds
  // run all the seeds; under emulation, some ten times slower, a tenth, and
  // under AddressSanitizer, whose every fork costs milliseconds, as few.
  uint64_t const n =
    from_environment("RENDLE_EXPLORER_SEEDS", rt::emulated() ? 300
                                              : kSanitized   ? 300
                                                             : 3000);
  for (uint64_t seed = 1; seed <= n; seed++) {
    Exploration const e = explore_seed(seed);
    ASSERT_TRUE(e.ok) << e.replay;
  }
}

// One seed again, RENDLE_EXPLORER_SEED (1 when unset), to replay a failure;
// with RENDLE_EXPLORER_TRACE set, its steps and the world's calls.
TEST(Explorer, OneSeed)
{
  RT_SKIP_WITH_WHOLE_SECONDS("the simulated system's changes come "
                             "microseconds apart");
  Exploration const e =
    explore_seed(from_environment("RENDLE_EXPLORER_SEED", 1));
  EXPECT_TRUE(e.ok) << e.replay;
  // Traced, a passing seed shows its steps too.
  if (e.ok && !e.replay.empty())
    fputs(e.replay.c_str(), stdout);
}

}  // namespace
