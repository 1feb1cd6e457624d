// explorer.h: the whole program run in process against the simulated
// world, one case per seed (writer.h), judged from the case and the poll
// schedule alone (judge.h).  Deterministic: the same seed gives the same
// run, trace and verdict on every run of the same build.
#pragma once
#include <cstdint>
#include <string>

struct Exploration {
  bool ok;
  // When not ok: the seed, the command line, the world and the writer's
  // steps, the first difference, and a command that runs the seed alone.
  // With RENDLE_EXPLORER_TRACE set, the same for a passing seed, with the
  // world's every call.
  std::string replay;
};

// Runs the case of SEED in a child process.
Exploration explore_seed(uint64_t seed);
