// explorer.h: the follow loop run in process against a simulated system,
// deterministic for a seed: a writer process acts on the followed log at
// call boundaries (appends, rewrites, rotations, removals, permission
// changes, its own end), and the whole output is checked against what the
// writer wrote, where the only exceptions are the windows of polling that
// the manual states.
#pragma once
#include <cstdint>
#include <string>

struct Exploration {
  bool ok;
  // When not ok: what failed, the seed, the settings and the steps, enough
  // to run the very same case again.
  std::string replay;
};

// Runs one case, chosen by SEED, in a child process.
Exploration explore_seed(uint64_t seed);
