// settings.cc: the run settings; see settings.h for who writes them when.
#include "settings.h"

bool count_lines;
bool from_start;
bool forever;
Follow_mode follow_mode = Follow_descriptor;
bool reopen_inaccessible_files;
bool presume_input_pipe;
pid_t pid;
uintmax_t max_n_unchanged_stats_between_opens = 5;
bool print_headers;
bool have_read_stdin;
