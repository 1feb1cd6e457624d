// operand.h: one operand's initial pass.
#pragma once
#include <cstdint>

#include "file_spec.h"
#include "settings.h"

// Opens F, writes its header and the part of it that S asks for and, when
// following, records it for the follow loop; false when anything failed
// (reported).  Reading standard input is noted in STATE.
bool rendle_file(File_spec *f, Run_settings const &s, Run_state *state);
