// operand.h: one operand's initial pass.
#pragma once
#include <cstdint>

#include "file_spec.h"
#include "settings.h"

// Opens F, writes its header and its first N_UNITS (or all after skipping
// N_UNITS, from the start) as S asks and, when following, records it for
// the follow loop; false when anything failed (reported).  Reading standard
// input is noted in STATE.
bool rendle_file(File_spec *f, uintmax_t n_units, Run_settings const &s,
                 Run_state *state);
