// operand.h: one operand's initial pass.
#pragma once
#include <cstdint>

#include "file_spec.h"

// Opens F, writes its header and its initial output and, when following,
// records it for the follow loop; false when anything failed (reported).
bool rendle_file(File_spec *f, uintmax_t n_units);
