// classify.h: the follow decisions, as pure functions of a record and of
// what was just seen: how a descriptor is read, what the status a poll
// takes means, when an idle name is opened again, and what opening it again
// found.  The loop and the re-check (follow.cc) do the I/O and the messages
// that each answer calls for.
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
