// classify.h: the follow decisions, as pure functions of a record and of
// what was just seen: how a descriptor is read, what the status a poll
// takes means, when an idle name is opened again, and what opening it again
// found, and, made of these, the whole of one record's turn in a pass of the
// follow loop.  The loop (follow.cc) does the I/O and the messages that each
// answer calls for.
#pragma once
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>

#include "operand_record.h"
#include "settings.h"

// How the loop reads R's descriptor: by waiting in read() when the run
// MAY_BLOCK (a single FIFO or terminal followed by descriptor), else by
// polling its status.  A regular file is always polled, so that its
// truncation is seen.
Blocking blocking_wanted(Reading const &r, bool may_block);
// The flag of the descriptor that a re-open of a name gives: opened
// without O_NONBLOCK when OPEN_BLOCKING; that of standard input, which is
// never opened again, is not known.
Blocking blocking_of_reopen(bool is_stdin, bool open_blocking);

enum class Poll {
  // The status seen last time, or one whose size is all read: nothing new.
  unchanged,
  // A regular file larger than what was read: read on.
  grown,
  // A new status that the size tells nothing of: a regular file's mode or
  // time changed at the size read, or a file whose size is no measure.
  // Read on; what there is comes under the file's header.
  status_changed,
  // A regular file smaller than what was read: read it from its start.
  truncated,
  // The first change of a file whose start lay past its end: no
  // truncation; read from the end it had when it was recorded.
  past_end_changed,
};

// What the status ST, just taken of R's descriptor, means.
Poll classify_poll(Reading const &r, struct stat const &st);
// Whether the poll WHAT of R, of status ST, is to be held against the last
// bytes shown: a regular file that grew, or changed at its size, may have
// been rewritten.
bool rewrite_possible(Reading const &r, Poll what, struct stat const &st);
// What the bytes now at the offsets of the last ones shown of a regular
// file tell, when a poll finds it no shorter than the read position.
enum class Last_bytes_now {
  // As they were, or none were kept: what follows them is new.
  same,
  // Other bytes: the file was rewritten, and all of it may be new.
  rewritten,
  // Zero bytes where data stood: the file was emptied and then written
  // past its old end by a writer at its own offset, which left a hole
  // below.  What follows the read position is new; the hole is not.
  emptied_below,
};

// What the N_NOW bytes NOW, read at the offsets of KEPT, the last bytes
// shown, tell of the file.
Last_bytes_now judge_last_bytes(Last_bytes const &kept, char const *now,
                                size_t n_now);

// What a poll that found a change calls for.
enum class Change {
  read_on,  // what follows the read position is new
  // Truncated or rewritten: all the file holds now may be new, and is
  // read from its start.
  read_from_start,
  // A start past the end took nothing away: what the file gained since it
  // was recorded is new, read from the end it had then.
  read_from_old_end,
  // Emptied, then written past its old end: told as truncated, and read
  // on from the read position, above the hole.
  read_above_hole,
};

// What the poll WHAT calls for, NOW telling what the file holds where the
// last bytes shown were (same when they were not looked at).
Change classify_change(Poll what, Last_bytes_now now);
// What the C-th unchanged poll in a row of R calls for.
enum class Idle {
  not_due,  // nothing
  due,      // a re-check of the name
  // Only a whole interval unchanged counts: the clock is to be read, and
  // asked again with NOW.
  read_clock,
  start_clock,  // the interval starts NOW: note it
};

// Whether the C-th unchanged poll in a row of R re-checks its name, as S
// asks; N_PAUSES is the loop's count of pauses so far, WRITER_ENDED tells
// that the watched process has ended (every name is checked once more),
// NOW is the clock when read_clock asked for it, else null.
Idle recheck_due(Reading const &r, uintmax_t c, uintmax_t n_pauses,
                 bool writer_ended, Run_settings const &s,
                 struct timespec const *now);

enum class Reopen {
  // Under --retry, the name could not be opened, where it could before:
  // told once.
  became_inaccessible,
  // A failure other than the one told last: told.
  failed,
  // The failure told last time, or one under --retry already told: quiet.
  still_failing,
  // The name leads to a kind of file whose end cannot be followed: given
  // up for good.
  not_followable,
  // Readable again after an error other than its absence: read it whole.
  accessible_again,
  // A file took the name while none was open: read it whole.
  appeared,
  // Another file took the name of the one open: the old one is read to
  // its end, and the new one whole.
  replaced,
  // The file that was followed, back under the name after it had gone:
  // read it whole.
  back,
  // The name still leads to the file open: nothing to do.
  same_file,
};

// What opening F's name again found: OPENED tells whether a descriptor was
// had; ERRNUM is 0 when its status was taken too (ST), or else the errno
// of the step that failed.
struct Reopened {
  bool opened;
  int errnum;
  struct stat const *st;
};

// What the re-open R of F's name means; RETRY is --retry.  After a re-open
// that found no descriptor to spare, and another made once F's descriptor
// was given up for it, a second such failure is F's name become
// inaccessible (failed, without --retry).
Reopen classify_reopen(File_spec const &f, Reopened const &r, bool retry);
// Whether the re-open R failed only for want of a descriptor while F holds
// one open: the file open is followed on while the name leads to it, and
// gives its descriptor up for the open when the name leads elsewhere.
bool no_descriptor_to_spare(File_spec const &f, Reopened const &r);

// --- One record's turn -----------------------------------------------------
// A pass of the loop gives each record a turn: the turn is decided from the
// record and from what the system was asked for it (decide_turn asks, one
// question at a time, until it can tell), and then acted on in one go: a
// message, the read, the closes and seeks, and the record's transitions.

// What the loop as a whole has come to, as each record's turn sees it.
struct Loop_state {
  // A single FIFO or terminal followed by descriptor can wait in read()
  // instead of polling its status.
  bool may_block;
  uintmax_t n_pauses;  // sleeps between passes so far
  // The watched process has ended: each name is checked once more, so
  // that a file its last act put there is read too.
  bool writer_ended;
};

// What a turn asks of the system before it can be decided.
enum class Ask : unsigned char {
  nothing,      // decided: act on it
  set_flag,     // the descriptor's O_NONBLOCK flag brought in line
  poll,         // the descriptor's status
  last_bytes,   // what the file holds where the last bytes shown were
  clock,        // the time now
  reopen,       // the name opened again, and the status of what it opened
  name_status,  // the name's own status
  old_status,   // the status of the descriptor about to be given up
};

// What the system answered in one record's turn so far.  Each answer's
// data is set, and is read, only once the flag before it tells that it was
// asked: a turn that asks little costs little.
struct Seen {
  bool flag_tried = false;
  bool flag_set;  // the flag is as the turn wanted it
  bool polled = false;
  int poll_errnum;  // 0: st is the descriptor's status
  struct stat st;
  bool last_bytes_read = false;
  ssize_t n_now;  // -1: the read failed
  char now[LAST_BYTES_KEPT];
  bool clock_read = false;
  bool clock_ok;
  struct timespec clock;
  bool reopened = false;
  int new_fd;         // -1: the open failed; 0 is standard input
  int reopen_errnum;  // 0: new_st is the new descriptor's status
  struct stat new_st;
  bool name_looked_at = false;
  bool name_leads_elsewhere;
  bool old_looked_at = false;
  bool old_ok;
  off_t old_size;
  // No descriptor was spare for the re-open, and another file has the
  // name: the old descriptor was read to its end and given up, and the
  // name is opened again.  The record still tells what it had read.
  bool let_go = false;
};

// A message of a turn.
enum class Say : unsigned char {
  nothing,
  truncated,
  poll_failed,  // the display name and the status call's error
  became_inaccessible,
  failed,
  not_followable,
  accessible,
  appeared,
  replaced,
};

// What a turn reads of the record's file.
enum class Read : unsigned char {
  nothing,
  a_buffer,  // one read, which may wait for data
  to_end,
  // A regular file of the status's size, to the end of its data: the zero
  // bytes it ends in are held.
  regular,
};

// Where the record goes at the end of the turn.
enum class Then : unsigned char {
  stays,           // as it is, apart from the notes of the turn
  lose_file,       // waiting, with errnum (told)
  give_up,         // given up
  resume_reading,  // reading on, with the new descriptor
  install_file,    // reading the file just opened, from its first byte
};

// A turn's decision: what to ask first, or else what to do, in this order.
struct Turn {
  Ask ask = Ask::nothing;
  Blocking flag = Blocking::undetermined;  // wanted: set_flag, note_blocking
  bool open_blocking = false;  // Ask::reopen: opened without O_NONBLOCK

  Say before = Say::nothing;  // before any output
  bool await_input = false;
  bool switch_output = false;  // the header rule, before what is read
  Read read = Read::nothing;
  // Where the read starts; RESTART: nothing of the file from there on was
  // shown, so the last bytes and the zero bytes shown start afresh.
  bool restart = false;
  bool counts = false;       // what is read is news of this pass, not a drain
  Say after = Say::nothing;  // after the read: what the re-check found
  bool close_new = false;    // the descriptor a re-open gave
  bool close_old = false;    // the record's, reporting a failure
  bool drop_old = false;  // the record's, closed quietly after a failed status
  bool note_blocking = false;  // the flag set: flag
  bool count_idle = false;     // an unchanged poll
  bool idle_from_now = false;  // the unchanged interval starts at Seen::clock
  bool note_change = false;    // of Seen::st
  Then then = Then::stays;
  bool told = false;                               // Then::lose_file
  Blocking new_blocking = Blocking::undetermined;  // Then::install_file
  // An idle re-check: the unchanged polls are counted afresh if the record
  // is still reading at the end.
  bool restart_idle = false;
  bool again = false;  // let go: the turn goes on, Seen afresh but for let_go
  // The record is read by waiting in read(), which must not keep the
  // output of others waiting.
  bool waits = false;
  int errnum = 0;       // of the message, and for lose_file
  off_t seek_old = -1;  // -1, or where the descriptor is sought first
  uintmax_t read_from = 0;
  off_t size = 0;       // Read::regular: the size the status said
  off_t seek_new = -1;  // -1, or where the new descriptor is sought
};

// The turn of F, what was SEEN so far, in the loop LOOP, as S asks: what to
// ask next, or what to do.
void decide_turn(File_spec const &f, Seen const &seen, Loop_state const &loop,
                 Run_settings const &s, Turn *t);
