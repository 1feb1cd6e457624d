// classify.cc: what a poll's status and a re-open of a name mean.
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

}  // namespace

Poll classify_poll(File_spec const &f, struct stat const &st)
{
  bool const regular = S_ISREG(f.mode);
  // A regular file's size is never negative.
  uintmax_t const size = static_cast<uintmax_t>(st.st_size);
  // A pseudo-file says 0 whatever it holds, so its size is never compared
  // with the read position alone: the status seen last time is the test.
  // A FIFO or a device just installed has not been seen at all: what it
  // holds may have come before its status was taken.
  bool const seen = S_ISREG(st.st_mode)
                      ? f.seen_size == st.st_size || f.read_pos == size
                      : f.seen_size != -1;
  if (f.mode == st.st_mode && same_time(f.mtime, stat_mtime(st)) && seen)
    return Poll::unchanged;
  if (regular && f.start_past_end && st.st_size >= f.seen_size)
    return Poll::past_end_changed;
  if (regular && size < f.read_pos)
    return Poll::truncated;
  if (regular && size > f.read_pos)
    return Poll::grown;
  return Poll::status_changed;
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

bool no_descriptor_to_spare(File_spec const &f, Reopened const &r)
{
  return !r.opened && f.state == Operand_state::reading
         && (r.errnum == EMFILE || r.errnum == ENFILE);
}

Reopen classify_reopen(File_spec const &f, Reopened const &r, bool retry)
{
  bool const had_file = f.state == Operand_state::reading;
  if (r.errnum != 0) {
    // Under --retry a name that cannot be opened is told of once.
    if (retry && !r.opened)
      return f.open_failure_told ? Reopen::still_failing
                                 : Reopen::became_inaccessible;
    return r.errnum != f.errnum ? Reopen::failed : Reopen::still_failing;
  }
  if (!followable_type(r.st->st_mode))
    return Reopen::not_followable;
  if (f.errnum != 0 && f.errnum != ENOENT)
    return Reopen::accessible_again;
  if (f.ino != r.st->st_ino || f.dev != r.st->st_dev)
    return had_file ? Reopen::replaced : Reopen::appeared;
  return had_file ? Reopen::same_file : Reopen::back;
}
