// file_spec.h: the record kept for each operand for the whole run, and the
// helpers that read or fill it.
#pragma once
#include <cstdint>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>

#include "type-widths.h"

// Invariant: fd is -1 exactly when errnum is non-zero.
struct File_spec {
  char const *name;       // operand as given; "-" is standard input
  off_t size;             // offset read and written so far
  struct timespec mtime;  // from the last status taken
  dev_t dev;
  ino_t ino;
  mode_t mode;
  bool ignore;  // no longer followed
  bool remote;
  bool rendleable;  // false only after a failed open under --retry
  int fd;           // -1 when not open
  int errnum;       // 0 when healthy, -1 for a failure without errno
  int blocking;     // 1 blocking, 0 non-blocking, -1 undetermined
  uintmax_t n_unchanged_stats;
  // The size in the status that mtime and mode come from: a poll that finds
  // the same status finds nothing new, whatever the size says of a
  // pseudo-file, whose size is no measure of what it holds.
  off_t seen_size;
  // The read position lay past the end of the regular file when it was
  // recorded (-c +K on a shorter file, or a pseudo-file): the first change
  // of the file is no truncation, and it is followed from that end.
  bool start_past_end;
};

bool is_stdin_operand(File_spec const *f);
// The name for messages and headers: "standard input" for "-".
char const *pretty_name(File_spec const *f);
// F now reads FD, at offset SIZE, as of the status ST.
void record_open_fd(File_spec *f, int fd, off_t size, struct stat const *st,
                    int blocking);
// Closes FD unless it is -1 or standard input; a failure is reported.
void close_fd(int fd, char const *filename);
bool valid_file_spec(File_spec const *f);
// The types whose end can be followed: regular file, FIFO, socket and
// character device.
bool followable_type(mode_t mode);
