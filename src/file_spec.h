// file_spec.h: the record kept for each operand for the whole run, and the
// helpers that read or fill it.
#pragma once
#include <cstdint>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>

#include "copy.h"
#include "type-widths.h"

// What is known of a descriptor's O_NONBLOCK flag.  Standard input starts
// undetermined, since this program did not open it.
enum class Blocking { undetermined, blocking, non_blocking };

// Invariant: fd is -1 exactly when errnum is non-zero.
struct File_spec {
  char const *operand;    // as given; "-" is standard input
  off_t read_pos;         // offset read and written so far
  struct timespec mtime;  // from the last status taken
  dev_t dev;
  ino_t ino;
  mode_t mode;
  bool ignore;  // no longer followed
  // Under --retry the last open failed and was told: a failure to open it
  // again is not told again.
  bool open_failure_told;
  int fd;      // -1 when not open
  int errnum;  // 0 when healthy, -1 for a failure without errno
  Blocking blocking;
  uintmax_t n_unchanged_stats;
  // The size in the status that mtime and mode come from: a poll that finds
  // the same status finds nothing new, whatever the size says of a
  // pseudo-file, whose size is no measure of what it holds.
  off_t seen_size;
  // The read position lay past the end of the regular file when it was
  // recorded (-c +K on a shorter file, or a pseudo-file): the first change
  // of the file is no truncation, and it is followed from that end.
  bool start_past_end;
  // The last bytes written from the file, which a rewrite to at least the
  // size read no longer holds where they were.
  Last_bytes last;
  // The follow loop's count of pauses when the file last changed: a poll
  // with no pause since then says nothing of whether its writer is done.
  uintmax_t pauses_at_change;
  // When a poll first found the file unchanged with no pause since its
  // last change.
  struct timespec idle_since;
};

bool is_stdin_operand(File_spec const *f);
// The name for messages and headers: "standard input" for "-", else the
// operand.
char const *display_name_of(File_spec const *f);
// F now reads FD, at offset READ_POS, as of the status ST.
void record_open_fd(File_spec *f, int fd, off_t read_pos,
                    struct stat const *st, Blocking blocking);
// Closes FD unless it is -1 or standard input; a failure is reported.
void close_fd(int fd, char const *display_name);
// Whether F keeps the invariant above.
bool valid_file_spec(File_spec const *f);
// The types whose end can be followed: regular file, FIFO, socket and
// character device.
bool followable_type(mode_t mode);
