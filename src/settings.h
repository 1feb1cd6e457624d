// settings.h: the run settings, process-wide variables that every unit
// reads.  main gives them their defaults; the command line (options.cc)
// then writes all but the last two, before any operand is opened.  main
// sets print_headers once it has counted the operands, and the driver
// (operand.cc) sets have_read_stdin when an operand is standard input.
// Nothing writes them while following.
#pragma once
#include <cstdint>
#include <sys/types.h>

enum Follow_mode { Follow_name = 1, Follow_descriptor = 2 };

extern bool count_lines;  // lines, not bytes
extern bool from_start;   // from unit K on, not the last K
extern bool forever;      // follow after the initial output
extern Follow_mode follow_mode;
extern bool reopen_inaccessible_files;  // --retry
extern bool presume_input_pipe;         // read every operand sequentially
extern pid_t pid;                       // the writer to outlive, or 0
extern uintmax_t max_n_unchanged_stats_between_opens;
extern bool print_headers;
extern bool have_read_stdin;
