// classify.h: the follow decisions, as pure functions of a record and of
// what was just seen: what the status a poll takes means, and what opening
// a followed name again found.  The loop and the re-check (follow.cc) do
// the I/O and the messages that each answer calls for.
#pragma once
#include <sys/stat.h>

#include "file_spec.h"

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

// What the status ST, just taken of F's descriptor, means.
Poll classify_poll(File_spec const &f, struct stat const &st);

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

// What the re-open R of F's name means; RETRY is --retry.
Reopen classify_reopen(File_spec const &f, Reopened const &r, bool retry);
// Whether the re-open R failed only for want of a descriptor while F holds
// one open: the file open is followed on, and the name looked at later.
bool no_descriptor_to_spare(File_spec const &f, Reopened const &r);
