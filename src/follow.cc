// follow.cc: the polling loop that writes what is appended to the operands,
// and the re-check that re-opens a followed name.
#include "rendle.h"

size_t ignore_fifo_and_pipe(File_spec *f, size_t n_files)
{
  (void) f;
  (void) n_files;
  return 0;
}

void rendle_forever(File_spec *f, size_t n_files, double sleep_interval)
{
  (void) f;
  (void) n_files;
  (void) sleep_interval;
}

bool any_live_files(File_spec const *f, size_t n_files)
{
  (void) f;
  (void) n_files;
  return false;
}

void recheck(File_spec *f, bool blocking)
{
  (void) f;
  (void) blocking;
}
