// options.cc: the command line: the obsolete one-argument count, the
// options into the run settings, and the help text.
#include <cstdlib>
#include <getopt.h>

#include "rendle.h"

bool parse_obsolete_option(int argc, char *const *argv, uintmax_t *n_units)
{
  (void) argc;
  (void) argv;
  (void) n_units;
  return false;
}

void parse_options(int argc, char **argv, uintmax_t *n_units,
                   enum header_mode *header_mode, double *sleep_interval)
{
  (void) argc;
  (void) argv;
  (void) n_units;
  (void) header_mode;
  (void) sleep_interval;
  optind = 1;
}

void usage(int status)
{
  exit(status);
}
