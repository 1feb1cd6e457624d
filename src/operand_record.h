// operand_record.h: the record kept for each operand that is followed, the
// states it goes through, and the transitions between them.  Each state
// holds only its own data.  The record's fields are private: the
// transitions declared below are its friends and the only code that writes
// one, and every other unit reads a state's data through a const view.
#pragma once
#include <cstdint>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>
#include <variant>

#include "copy.h"
#include "type-widths.h"

// What is known of a descriptor's O_NONBLOCK flag.  Standard input starts
// undetermined, since this program did not open it.
enum class Blocking : unsigned char { undetermined, blocking, non_blocking };

// Which file a name led to when it was last opened; 0 and 0 for a name
// that never opened.
struct File_identity {
  dev_t dev;
  ino_t ino;
};

// Open and read to read_pos: polled, or read as data comes.
struct Reading {
  int fd;
  uintmax_t read_pos;     // offset read and written so far
  struct timespec mtime;  // from the last status taken
  mode_t mode;
  File_identity id;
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
  // The file ended in zero bytes when following began, up to here: the
  // initial pass showed them, or they lay before its start.  Following
  // reads from their start, so that what a writer fills in is shown, but
  // never writes those zero bytes themselves.  0 when there were none.
  uintmax_t initial_zeros_end;
};

// No descriptor: the name is opened again on every pass.
struct Waiting {
  // Why: the errno of the failure, or -1 for an initial read that failed.
  int errnum;
  // Under --retry the last open failed and was told: a failure to open it
  // again is not told again.
  bool open_failure_told;
  File_identity id;  // of the file the name led to last
};

// Never looked at again, and nothing open: a name given up, or one that
// is not followed at all.
struct Given_up {};

// A piped standard input, read to its end: not followed, but open.
struct Set_aside {
  int fd;
};

// The life of an operand.  Its initial pass makes the record (reading,
// waiting or given up); then, while it is followed:
//
//   reading --lose_file--> waiting --install_file--> reading
//   reading --install_file, resume_reading--> reading
//   reading, waiting --give_up--> given_up
//   reading (a piped standard input) --set_aside--> set_aside
enum class Operand_state { reading, waiting, given_up, set_aside };

class File_spec;

bool is_stdin_operand(char const *operand);
// The name for messages and headers: "standard input" for "-", else the
// operand.
char const *display_name_of(char const *operand);

// --- Transitions -----------------------------------------------------------
// Each checks the state it starts from: a transition from another state
// ends the run with a message in the builds that keep their checks.

// The records that the initial pass makes for OPERAND ("-" is standard
// input).  Reading FD, at READ_POS, as of the status ST; PAST_END: the
// start asked for lay past the end of the regular file.
File_spec start_reading(char const *operand, int fd, uintmax_t read_pos,
                        struct stat const &st, Blocking blocking,
                        bool past_end);
// Waiting for a name that never opened, or whose initial pass failed
// (ERRNUM); TOLD: the failure was told as --retry takes it.
File_spec wait_for_name(char const *operand, int errnum, bool told);
// Not followed: the name is never looked at again.
File_spec not_followed(char const *operand);

// Reading or waiting: F now reads FD, a new file of status ST under its
// name, from its first byte, of which nothing has been seen.  N_PAUSES is
// the follow loop's count of pauses now, as of which the file is new.
void install_file(File_spec *f, int fd, struct stat const &st,
                  Blocking blocking, uintmax_t n_pauses);
// Reading: F's descriptor was given up for a re-open and FD opens the same
// file: reading on from where the old one stood.
void resume_reading(File_spec *f, int fd);
// Reading or waiting: F no longer has a file (ERRNUM; -1 without a system
// error): waiting.  TOLD: its name could not be opened under --retry and
// that was told, so that a failure to open it again is not.  Its
// descriptors are the caller's to close.
void lose_file(File_spec *f, int errnum, bool told);
// Reading or waiting: F's name is not to be looked at again.
void give_up(File_spec *f);
// Reading: F, a piped standard input read to its end, is not followed.
void set_aside(File_spec *f);

// The transitions within reading.
// What is known of the O_NONBLOCK flag of F's descriptor.
void note_blocking(File_spec *f, Blocking blocking);
// A poll found F's status ST changed; the loop had paused N_PAUSES times.
void note_change(File_spec *f, struct stat const &st, uintmax_t n_pauses);
// A poll found F unchanged: one more such poll in a row.
void note_unchanged(File_spec *f);
// The idle polls of F are counted afresh, as after a re-check.
void restart_idle_count(File_spec *f);
// When F was first found unchanged with no pause since its last change.
void note_idle_since(File_spec *f, struct timespec now);
// F's file is read on from POS, with nothing of it shown before.
void restart_at(File_spec *f, uintmax_t pos);
// F's file ended, where it was read to, in zero bytes from RUN_START on:
// it is followed from there, past those zero bytes (see Reading).
void read_before_zeros(File_spec *f, uintmax_t run_start);
// N more bytes of F's file were written, and LAST now holds the last ones.
void note_read(File_spec *f, uintmax_t n, Last_bytes const &last);
// Keeps the N bytes at P as the last ones shown from F.
void note_shown(File_spec *f, char const *p, size_t n);

// --- The record ------------------------------------------------------------

class File_spec {
public:
  char const *operand() const
  {
    return operand_;
  }
  // The name for messages and headers, and whether the operand is
  // standard input: fixed for the whole run.
  char const *display_name() const
  {
    return display_name_;
  }
  bool is_stdin() const
  {
    return is_stdin_;
  }
  Operand_state state() const
  {
    return static_cast<Operand_state>(state_.index());
  }
  // Each state's data, or null in another state.
  Reading const *reading() const
  {
    return std::get_if<Reading>(&state_);
  }
  Waiting const *waiting() const
  {
    return std::get_if<Waiting>(&state_);
  }
  // The descriptor the state holds (reading, set aside), or -1.
  int descriptor() const;

private:
  // In the order of Operand_state, which state() reads from the index.
  using State = std::variant<Reading, Waiting, Given_up, Set_aside>;
  File_spec(char const *operand, State state)
      : operand_(operand), display_name_(display_name_of(operand)),
        is_stdin_(is_stdin_operand(operand)), state_(state)
  {
  }

  char const *operand_;
  char const *display_name_;
  bool is_stdin_;
  State state_;

  friend File_spec start_reading(char const *, int, uintmax_t,
                                 struct stat const &, Blocking, bool);
  friend File_spec wait_for_name(char const *, int, bool);
  friend File_spec not_followed(char const *);
  friend void install_file(File_spec *, int, struct stat const &, Blocking,
                           uintmax_t);
  friend void resume_reading(File_spec *, int);
  friend void lose_file(File_spec *, int, bool);
  friend void give_up(File_spec *);
  friend void set_aside(File_spec *);
  friend void note_blocking(File_spec *, Blocking);
  friend void note_change(File_spec *, struct stat const &, uintmax_t);
  friend void note_unchanged(File_spec *);
  friend void restart_idle_count(File_spec *);
  friend void note_idle_since(File_spec *, struct timespec);
  friend void restart_at(File_spec *, uintmax_t);
  friend void read_before_zeros(File_spec *, uintmax_t);
  friend void note_read(File_spec *, uintmax_t, Last_bytes const &);
  friend void note_shown(File_spec *, char const *, size_t);
  // The data of reading, which TRANSITION starts from.
  static Reading &reading_of(File_spec *f, char const *transition);
};

// The types whose end can be followed: regular file, FIFO, socket and
// character device.
bool followable_type(mode_t mode);
