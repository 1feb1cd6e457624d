// classify.cc: how a descriptor is read, what a poll's status, an idle name
// and a re-open of a name mean, and from these the decision of a record's
// whole turn in a pass of the follow loop.
#include "classify.h"

#include <cerrno>
#include <cstring>

#include "stat-time.h"

namespace {

// Whether A and B are the same time, to the nanosecond.
bool same_time(struct timespec a, struct timespec b)
{
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether SECONDS have passed from A to B.
bool seconds_passed(struct timespec a, struct timespec b, double seconds)
{
  double const elapsed = static_cast<double>(b.tv_sec - a.tv_sec)
                         + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
  return elapsed >= seconds;
}

}  // namespace

Blocking blocking_wanted(Reading const &r, bool may_block)
{
  return may_block && !S_ISREG(r.mode) ? Blocking::blocking
                                       : Blocking::non_blocking;
}

Blocking blocking_of_reopen(bool is_stdin, bool open_blocking)
{
  return is_stdin        ? Blocking::undetermined
         : open_blocking ? Blocking::blocking
                         : Blocking::non_blocking;
}

Poll classify_poll(Reading const &r, struct stat const &st)
{
  bool const regular = S_ISREG(r.mode);
  // A regular file's size is never negative.
  uintmax_t const size = static_cast<uintmax_t>(st.st_size);
  // A pseudo-file says 0 whatever it holds, so its size is never compared
  // with the read position alone: the status seen last time is the test.
  // A FIFO or a device just installed has not been seen at all: what it
  // holds may have come before its status was taken.
  bool const seen = S_ISREG(st.st_mode)
                      ? r.seen_size == st.st_size || r.read_pos == size
                      : r.seen_size != -1;
  if (r.mode == st.st_mode && same_time(r.mtime, stat_mtime(st)) && seen)
    return Poll::unchanged;
  if (regular && r.start_past_end && st.st_size >= r.seen_size)
    return Poll::past_end_changed;
  if (regular && size < r.read_pos)
    return Poll::truncated;
  if (regular && size > r.read_pos)
    return Poll::grown;
  return Poll::status_changed;
}

bool rewrite_possible(Reading const &r, Poll what, struct stat const &st)
{
  return (what == Poll::grown || what == Poll::status_changed)
         && S_ISREG(st.st_mode) && r.last.n != 0;
}

Last_bytes_now judge_last_bytes(Last_bytes const &kept, char const *now,
                                size_t n_now)
{
  if (kept.n == 0)
    return Last_bytes_now::same;
  if (n_now != kept.n)
    return Last_bytes_now::rewritten;
  if (memcmp(now, kept.bytes, n_now) == 0)
    return Last_bytes_now::same;
  // They differ, so some kept byte was not zero.
  return without_trailing_zeros(now, n_now) == 0
           ? Last_bytes_now::emptied_below
           : Last_bytes_now::rewritten;
}

Change classify_change(Poll what, Last_bytes_now now)
{
  if (what == Poll::truncated || now == Last_bytes_now::rewritten)
    return Change::read_from_start;
  if (what == Poll::past_end_changed)
    return Change::read_from_old_end;
  if (now == Last_bytes_now::emptied_below)
    return Change::read_above_hole;
  return Change::read_on;
}

Idle recheck_due(Reading const &r, uintmax_t c, uintmax_t n_pauses,
                 bool writer_ended, Run_settings const &s,
                 struct timespec const *now)
{
  if (s.follow_mode != Follow_mode::name)
    return Idle::not_due;
  if (writer_ended)
    return Idle::due;
  if (c < s.max_n_unchanged_stats_between_opens)
    return Idle::not_due;
  if (s.max_n_unchanged_stats_between_opens > 0
      || r.pauses_at_change != n_pauses)
    return Idle::due;
  // A poll right after a read, with no pause between, says nothing of
  // whether the writer of a renamed file is done with it.  Other files may
  // keep the loop from pausing: a whole interval unchanged counts as one.
  if (now == nullptr)
    return Idle::read_clock;
  if (c == 0)
    return Idle::start_clock;
  return seconds_passed(r.idle_since, *now, s.sleep_interval) ? Idle::due
                                                              : Idle::not_due;
}

bool no_descriptor_to_spare(File_spec const &f, Reopened const &r)
{
  return !r.opened && f.state() == Operand_state::reading
         && (r.errnum == EMFILE || r.errnum == ENFILE);
}

Reopen classify_reopen(File_spec const &f, Reopened const &r, bool retry)
{
  // Only a name that waits has a failure behind it; a file open has none.
  Waiting const *const w = f.waiting();
  int const why_waiting = w != nullptr ? w->errnum : 0;
  bool const had_file = f.state() == Operand_state::reading;
  if (r.errnum != 0) {
    // Under --retry a name that cannot be opened is told of once.
    if (retry && !r.opened)
      return w != nullptr && w->open_failure_told
               ? Reopen::still_failing
               : Reopen::became_inaccessible;
    return r.errnum != why_waiting ? Reopen::failed : Reopen::still_failing;
  }
  if (!followable_type(r.st->st_mode))
    return Reopen::not_followable;
  if (why_waiting != 0 && why_waiting != ENOENT)
    return Reopen::accessible_again;
  File_identity const id = w != nullptr ? w->id : f.reading()->id;
  if (id.ino != r.st->st_ino || id.dev != r.st->st_dev)
    return had_file ? Reopen::replaced : Reopen::appeared;
  return had_file ? Reopen::same_file : Reopen::back;
}

namespace {

// The message of a re-open that found nothing readable.
Say said_of(Reopen what)
{
  switch (what) {
  case Reopen::became_inaccessible: return Say::became_inaccessible;
  case Reopen::failed: return Say::failed;
  case Reopen::not_followable: return Say::not_followable;
  default: return Say::nothing;
  }
}

// The file of R read to its end before its descriptor is given up: data
// appended since the last poll was written before the name went elsewhere.
// Only a regular file can tell how much that is.
void draining(Reading const &r, Seen const &seen, Turn *t)
{
  if (!S_ISREG(r.mode))
    return;
  if (!seen.old_looked_at) {
    t->ask = Ask::old_status;
    return;
  }
  if (seen.old_ok && seen.old_size >= 0
      && static_cast<uintmax_t>(seen.old_size) > r.read_pos) {
    t->switch_output = true;
    t->read = Read::regular;
    t->read_from = r.read_pos;
    t->size = seen.old_size;
  }
}

// A re-check of F's name that opens it again (without O_NONBLOCK when
// OPEN_BLOCKING) and acts on what it found: see Reopen.
void rechecking(File_spec const &f, Seen const &seen, bool open_blocking,
                Run_settings const &s, Turn *t)
{
  t->open_blocking = open_blocking;
  if (!seen.reopened) {
    t->ask = Ask::reopen;
    return;
  }
  Reopened const o = {seen.new_fd != -1, seen.reopen_errnum, &seen.new_st};
  Reading const *const r = f.reading();
  if (!seen.let_go && no_descriptor_to_spare(f, o)) {
    // Only the name's own status can tell whether it still leads to the
    // file open, which keeps its descriptor while it does.
    if (!seen.name_looked_at) {
      t->ask = Ask::name_status;
      return;
    }
    if (!seen.name_leads_elsewhere)
      return;
    // Another file has the name: the old one is read to its end and gives
    // its descriptor up for it, and the open is made again.  F stays as it
    // was until the outcome is known, so that this judgement, like the
    // first, tells a replacement from an appearance.
    draining(*r, seen, t);
    t->close_old = true;
    t->again = true;
    return;
  }
  Reopen const what = classify_reopen(f, o, s.reopen_inaccessible_files);
  // The old descriptor, while it is still open.
  bool const holds_old = r != nullptr && !seen.let_go;
  switch (what) {
  case Reopen::became_inaccessible:
  case Reopen::failed:
  case Reopen::still_failing:
  case Reopen::not_followable:
    // The name leads nowhere that can be read: what the old file got is
    // written, the change told, and both descriptors given up.
    if (holds_old)
      draining(*r, seen, t);
    t->after = said_of(what);
    t->errnum = o.errnum;
    t->close_new = true;
    t->close_old = holds_old;
    t->then = what == Reopen::not_followable ? Then::give_up : Then::lose_file;
    t->told = s.reopen_inaccessible_files && seen.new_fd == -1;
    return;
  case Reopen::same_file:
    if (holds_old) {
      // Keep reading the old descriptor where it stands.
      t->close_new = true;
      return;
    }
    // The name went back to the file whose descriptor was given up for it:
    // the new one reads on where that one stood.
    if (S_ISREG(r->mode))
      t->seek_new = static_cast<off_t>(r->read_pos);
    t->then = Then::resume_reading;
    return;
  case Reopen::accessible_again:
    // It may be the very same file, but what it held while it could not be
    // read is written too.
    t->after = Say::accessible;
    break;
  case Reopen::appeared: t->after = Say::appeared; break;
  case Reopen::replaced:
    if (holds_old) {
      draining(*r, seen, t);
      t->close_old = true;
    }
    t->after = Say::replaced;
    break;
  case Reopen::back: break;
  }
  // F now follows the file just opened, from its first byte.  A FIFO or a
  // device that took the name has no offset to set.
  if (S_ISREG(seen.new_st.st_mode))
    t->seek_new = 0;
  t->then = Then::install_file;
  t->new_blocking = blocking_of_reopen(f.is_stdin(), open_blocking);
}

// The poll WHAT of R that found a change: it is recorded, a truncated or
// rewritten file is read again from its start, and what is new is read
// under the file's header.
void reading_change(Reading const &r, Poll what, Seen const &seen, Turn *t)
{
  bool const check = rewrite_possible(r, what, seen.st);
  if (check && !seen.last_bytes_read) {
    t->ask = Ask::last_bytes;
    return;
  }
  Last_bytes_now const now =
    check && seen.n_now >= 0
      ? judge_last_bytes(r.last, seen.now, static_cast<size_t>(seen.n_now))
      : Last_bytes_now::same;
  t->note_change = true;
  t->switch_output = true;
  t->read_from = r.read_pos;
  switch (classify_change(what, now)) {
  case Change::read_on: break;
  case Change::read_from_old_end:
    t->seek_old = r.seen_size;
    t->read_from = static_cast<uintmax_t>(r.seen_size);
    t->restart = true;
    break;
  case Change::read_from_start:
    // Whatever the truncated file holds now may have been written since
    // it was emptied, so all of it is read, in this pass and under this
    // file's header; a prefix that outlived the truncation comes out
    // again rather than risk losing new data.
    t->before = Say::truncated;
    t->seek_old = 0;
    t->read_from = 0;
    t->restart = true;
    break;
  case Change::read_above_hole:
    // Below the read position there is a hole, not data.
    t->before = Say::truncated;
    t->restart = true;
    break;
  }
  t->read = S_ISREG(seen.st.st_mode) ? Read::regular : Read::to_end;
  t->size = seen.st.st_size;
  t->counts = true;
}

}  // namespace

void decide_turn(File_spec const &f, Seen const &seen, Loop_state const &loop,
                 Run_settings const &s, Turn *t)
{
  *t = Turn{};
  Reading const *const rp = f.reading();
  if (rp == nullptr) {
    // Nothing is read from a file installed now until the next pass.
    if (f.state() == Operand_state::waiting)
      rechecking(f, seen, loop.may_block, s, t);
    return;
  }
  Reading const &r = *rp;
  // A polled descriptor does not block, and neither does the successor
  // that an idle re-check opens.
  if (seen.let_go) {
    t->restart_idle = true;
    rechecking(f, seen, false, s, t);
    return;
  }

  Blocking const wanted = blocking_wanted(r, loop.may_block);
  t->flag = wanted;
  t->waits = wanted == Blocking::blocking;
  // The flag is only ever added: a descriptor that is to block is left as
  // it is, and one that refuses the flag is tried again next pass.
  if (r.blocking != wanted && !seen.flag_tried) {
    t->ask = Ask::set_flag;
    return;
  }
  t->note_blocking = seen.flag_tried && seen.flag_set;
  // Only a descriptor known not to block is polled; one that may block, or
  // whose flag could not be set, is read a buffer at a time once it has
  // data.
  if ((t->note_blocking ? wanted : r.blocking) != Blocking::non_blocking) {
    t->await_input = true;
    t->read = Read::a_buffer;
    t->read_from = r.read_pos;
    t->counts = true;
    return;
  }
  if (!seen.polled) {
    t->ask = Ask::poll;
    return;
  }
  if (seen.poll_errnum != 0) {
    t->before = Say::poll_failed;
    t->errnum = seen.poll_errnum;
    t->drop_old = true;
    t->then = Then::lose_file;
    return;
  }
  Poll const what = classify_poll(r, seen.st);
  if (what != Poll::unchanged) {
    reading_change(r, what, seen, t);
    return;
  }

  uintmax_t const c = r.n_unchanged_stats;
  t->count_idle = true;
  Idle v = recheck_due(r, c, loop.n_pauses, loop.writer_ended, s, nullptr);
  if (v == Idle::read_clock) {
    if (!seen.clock_read) {
      t->ask = Ask::clock;
      return;
    }
    v = seen.clock_ok
          ? recheck_due(r, c, loop.n_pauses, loop.writer_ended, s, &seen.clock)
          : Idle::not_due;
  }
  t->idle_from_now = v == Idle::start_clock;
  if (v != Idle::due)
    return;
  t->restart_idle = true;
  rechecking(f, seen, false, s, t);
}
