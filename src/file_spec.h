// file_spec.h: the record kept for each operand for the whole run, the
// states it goes through while it is followed, and the transitions between
// them.  The transitions below are the only code that writes a record.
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

// The life of an operand while it is followed.
//
//   unopened --start_reading--> reading --lose_file--> waiting
//   unopened --wait_for_name--> waiting --start_reading--> reading
//   any state --give_up--> given_up;  reading --set_aside--> set_aside
enum class Operand_state {
  // Not opened yet, or not to be followed.
  unopened,
  // Open and read to read_pos: polled, or read as data comes.
  reading,
  // No descriptor: the name is opened again on every pass.  errnum says
  // why: the errno of the failure, or -1 for an initial read that failed.
  waiting,
  // Never looked at again, and nothing open.
  given_up,
  // A piped standard input, read to its end: not followed, but open.
  set_aside,
};

struct File_spec {
  char const *operand;  // as given; "-" is standard input
  Operand_state state;
  int fd;                 // reading and set_aside: the descriptor
  int errnum;             // waiting: why; given_up: -1; else 0
  uintmax_t read_pos;     // offset read and written so far
  struct timespec mtime;  // from the last status taken
  dev_t dev;              // identity of the file last opened; 0 and 0 for
  ino_t ino;              // an operand that never opened
  mode_t mode;
  // Under --retry the last open failed and was told: a failure to open it
  // again is not told again.
  bool open_failure_told;
  Blocking blocking;
  uintmax_t n_unchanged_stats;
  // The size in the status that mtime and mode come from: a poll that finds
  // the same status finds nothing new, whatever the size says of a
  // pseudo-file, whose size is no measure of what it holds.  -1 for a file
  // of which nothing has been seen.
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
// Closes FD unless it is -1 or standard input; a failure is reported.
void close_fd(int fd, char const *display_name);
// The types whose end can be followed: regular file, FIFO, socket and
// character device.
bool followable_type(mode_t mode);

// --- Transitions -----------------------------------------------------------

// F now reads FD, at READ_POS, as of the status ST: reading.  PAST_END:
// the start asked for lay past the end of the regular file.
void start_reading(File_spec *f, int fd, uintmax_t read_pos,
                   struct stat const &st, Blocking blocking, bool past_end);
// F now reads FD, a new file of status ST under its name, from its first
// byte, of which nothing has been seen: reading.  N_PAUSES is the follow
// loop's count of pauses now, as of which the file is new.
void install_file(File_spec *f, int fd, struct stat const &st,
                  Blocking blocking, uintmax_t n_pauses);
// F's descriptor was given up for a re-open and FD opens the same file:
// reading on from where the old one stood.
void resume_reading(File_spec *f, int fd);
// F's operand could not be opened at first (ERRNUM): waiting, with no
// identity known.
void wait_for_name(File_spec *f, int errnum);
// F no longer has a file (ERRNUM, or -1 without one): waiting.  Its
// descriptors are the caller's to close.
void lose_file(File_spec *f, int errnum);
// F's name is not to be looked at again: given up.
void give_up(File_spec *f);
// F, a piped standard input read to its end, is not followed: set aside.
void set_aside(File_spec *f);
// Whether the last failure to open F's name was told under --retry.
void note_open_told(File_spec *f, bool told);
// A re-open found F's file readable: whatever failed before is over.
void note_readable(File_spec *f);
// What is known of the O_NONBLOCK flag of F's descriptor.
void note_blocking(File_spec *f, Blocking blocking);

// A poll found F's status ST changed; the loop had paused N_PAUSES times.
void note_change(File_spec *f, struct stat const &st, uintmax_t n_pauses);
// A poll found F unchanged; returns the count of such polls in a row
// before this one.
uintmax_t note_unchanged(File_spec *f);
// The idle polls of F are counted afresh, as after a re-check.
void restart_idle_count(File_spec *f);
// When F was first found unchanged with no pause since its last change.
void note_idle_since(File_spec *f, struct timespec now);
// F's file is read on from POS, with nothing of it shown before.
void restart_at(File_spec *f, uintmax_t pos);
// Copies what F's file holds past its read position to standard output
// (dump_remainder's LIMIT) and moves the position on; returns the count.
// With HELD_ZEROS, the zero bytes read last are held there, not copied: the
// position stays at their start, and the descriptor is the caller's to
// seek back to it.
uintmax_t read_on(File_spec *f, char const *display_name, uintmax_t limit,
                  uintmax_t *held_zeros = nullptr);
// Keeps the N bytes at P as the last ones shown from F.
void note_shown(File_spec *f, char const *p, size_t n);
