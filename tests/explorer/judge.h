// judge.h: the verdict on one run, from the case alone (the command line,
// the world at the start, the writer's script) and the times at which the
// program slept.  The judge never learns what the program opened, read,
// sought or wrote inside the world: from the manual's rules it derives the
// exact bytes of standard output, the exact messages and the way the run
// ends, and anything else fails.
#pragma once
#include <string>

#include "script.h"

namespace explorer {

struct Verdict {
  bool ok = false;
  // When not ok: the first difference, with what was expected and what
  // came.
  std::string why;
  // The rules' own passes and re-checks, for a replay.
  std::string trace;
};

Verdict judge(Case const &c, Outcome const &o);

}  // namespace explorer
