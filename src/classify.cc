// classify.cc: how a descriptor is read, and what a poll's status, an idle
// name and a re-open of a name mean.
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
