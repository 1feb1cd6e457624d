// The follow loop explored against the simulated system for longer than
// the suite does: the first eight bytes of the input are the seed of one
// case (see tests/explorer/explorer.h).  A failing case prints its replay.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "explorer.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  uint64_t seed = 0;
  memcpy(&seed, data, size < sizeof seed ? size : sizeof seed);
  Exploration const e = explore_seed(seed);
  if (!e.ok) {
    fprintf(stderr, "%s\n", e.replay.c_str());
    abort();
  }
  return 0;
}
