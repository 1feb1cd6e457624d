// follow.h: following the operands after the initial pass.
#pragma once
#include <cstddef>

#include "operand_record.h"
#include "run_record.h"
#include "settings.h"

// Gives up standard input when it is a pipe or a FIFO, which no writer can
// come back to once read to its end; returns the number of the other
// records, so 0 when only such input was given.
size_t give_up_piped_stdin(File_spec *f, size_t n_files);
// Writes what is appended to the records in RUN, as S asks, until none is left,
// the watched writer has ended, or a failure ends the run.
void rendle_forever(Run &run, File_spec *f, size_t n_files,
                    Run_settings const &s);
