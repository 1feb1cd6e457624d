// follow.h: following the operands after the initial pass.
#pragma once
#include <cstddef>

#include "file_spec.h"

// Marks piped standard input as not followed; returns how many records
// are left to follow.
size_t ignore_fifo_and_pipe(File_spec *f, size_t n_files);
// Writes what is appended to the records, until none is left, the watched
// writer has ended, or a failure ends the run.
void rendle_forever(File_spec *f, size_t n_files, double sleep_interval);
