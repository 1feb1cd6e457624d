// settings.h: the run settings, one record that the command line
// (options.cc) and main fill before any operand is opened, and that every
// other unit reads through a const reference.  Each default is written here
// once.  What changes while running is run state, kept apart in the run
// record (run_record.h).
#pragma once
#include <cstdint>
#include <sys/types.h>

enum class Follow_mode { name = 1, descriptor = 2 };

// Whether each operand's output comes under a header naming it.
enum class header_mode { multiple_files, always, never };

constexpr uintmax_t DEFAULT_N_LINES = 10;
constexpr uintmax_t DEFAULT_MAX_N_UNCHANGED_STATS_BETWEEN_OPENS = 5;
constexpr double DEFAULT_SLEEP_INTERVAL = 1.0;

struct Run_settings {
  // How many lines or bytes from the end, or with from_start how many to
  // skip: the start position given, less one.
  uintmax_t count = DEFAULT_N_LINES;
  bool count_lines = true;  // lines, not bytes
  bool from_start = false;  // from unit K on, not the last K
  bool forever = false;     // follow after the initial output
  Follow_mode follow_mode = Follow_mode::descriptor;
  bool reopen_inaccessible_files = false;  // --retry
  bool presume_input_pipe = false;         // read every operand sequentially
  pid_t pid = 0;                           // the writer to outlive, or 0
  uintmax_t max_n_unchanged_stats_between_opens =
    DEFAULT_MAX_N_UNCHANGED_STATS_BETWEEN_OPENS;
  double sleep_interval = DEFAULT_SLEEP_INTERVAL;  // seconds between polls
  // Each operand's output under a header: as the header mode asks, and for
  // the default mode when there is more than one operand.
  bool print_headers = false;
};
