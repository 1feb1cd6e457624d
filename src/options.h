// options.h: the command line: the obsolete one-argument count, then the
// options, which set the run settings (settings.h) and the values that
// main owns and hands over by address.
#pragma once
#include <cstdint>

// Whether each operand's output comes under a header naming it.
enum class header_mode { multiple_files, always, never };

constexpr uintmax_t DEFAULT_N_LINES = 10;

// Takes "rendle [+-]COUNT[bcl][f] [FILE]" when the command line has that
// form and the conforming POSIX version allows it; true when it did, and
// the caller then skips ARGV[1].
bool parse_obsolete_option(int argc, char *const *argv, uintmax_t *n_units);
// Reads the options; a refused one, --help and --version end the run.
void parse_options(int argc, char **argv, uintmax_t *n_units,
                   enum header_mode *header_mode, double *sleep_interval);
