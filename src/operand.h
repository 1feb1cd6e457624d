// operand.h: one operand's initial pass.
#pragma once
#include <cstdint>

#include "operand_record.h"
#include "run_record.h"
#include "settings.h"

// What the initial pass of one operand came to.
struct Initial_pass {
  bool ok;  // false when anything failed (reported)
  // For the follow loop: reading, waiting or given up; not followed when
  // the run does not follow.
  File_spec record;
};

// Opens OPERAND ("-" is standard input), writes its header and the part
// of it that S asks for and, when following, records it for the follow
// loop, all in RUN, where reading standard input is noted.
Initial_pass rendle_file(Run &run, char const *operand, Run_settings const &s);
