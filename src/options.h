// options.h: the command line: the obsolete one-argument count, then the
// options, both read into the run settings (settings.h).
#pragma once
#include <cstdint>
#include <optional>

#include "run_record.h"
#include "settings.h"

// What an obsolete one-argument count such as "-20", "+5c" or "-3f" says.
struct Obsolete_count {
  uintmax_t count;
  bool from_start;
  bool count_lines;
  bool forever;
};

// Takes "rendle [+-]COUNT[bcl][f] [FILE]" when the command line has that
// form and the conforming POSIX version allows it; empty when it did not,
// and otherwise the caller skips ARGV[1].  A count too large ends the run.
std::optional<Obsolete_count> parse_obsolete_option(int argc,
                                                    char *const *argv);
// Reads the options into S, and returns the header mode they ask for; a
// refused one, --help and --version end the run, written in RUN.  Whether
// --pid can watch a process is asked of RUN's system.
header_mode parse_options(Run &run, int argc, char **argv, Run_settings *s);
