// writer.h: the cases of the explorer, each drawn from a seed: the command
// line, the world at the start, and the writer's script with the time of
// each step.
#pragma once
#include <cstdint>
#include <string>

#include "script.h"

namespace explorer {

// The case of SEED, the same on every run and every machine.
Case draw_case(uint64_t seed);

// The command line of C as a shell would take it.
std::string command_text(Case const &c);

// The world of C at the start and the writer's steps, one line each.
std::string script_text(Case const &c);

}  // namespace explorer
