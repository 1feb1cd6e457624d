// follow.cc: the polling loop that writes what is appended to the operands,
// and the re-check that re-opens a followed name.  What a status or a
// re-open means is decided in classify.cc, and each change of a record is
// a transition of file_spec.h; here are the decisions, the reads, the seeks
// and the messages.
#include "follow.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "classify.h"
#include "config.h"
#include "copy.h"
#include "error.h"
#include "gettext.h"
#include "output.h"
#include "quotearg.h"
#include "system.h"
#include "writer.h"

namespace {

// What the loop as a whole has done so far, as the records' turns see it.
struct Follow_run {
  // A single FIFO or terminal followed by descriptor can wait in read()
  // instead of polling its status.
  bool may_block;
  uintmax_t n_pauses;  // sleeps between passes so far
  // A re-check of this pass installed a file, which the next pass reads.
  bool installed;
  // The watched process has ended: each name is checked once more, so
  // that a file its last act put there is read too.
  bool writer_ended;
};

// How much of FD's regular file past READ_POS a pass reads, the status
// saying SIZE: to the end, or where a hole runs to the end (space reserved
// and not written yet), to the hole's start, so that reserved space is
// never read.  Leaves the offset at READ_POS.
uintmax_t read_limit(int fd, uintmax_t read_pos, off_t size,
                     char const *display_name)
{
#if HAVE_SEEK_HOLE
  // Only past this much: below it, reading zero bytes costs less than the
  // search.
  uintmax_t const HOLE_SEARCH_MIN = 64 * 1024;
  if (size < 0 || static_cast<uintmax_t>(size) <= read_pos
      || static_cast<uintmax_t>(size) - read_pos <= HOLE_SEARCH_MIN)
    return COPY_TO_EOF;
  off_t const start = static_cast<off_t>(read_pos);
  off_t end = size;
  // Data past a hole makes the hole's zero bytes data: look on for a last
  // hole, a few extents at most.
  off_t pos = start;
  for (int extents = 0; extents < 16; extents++) {
    off_t const hole = os->lseek(fd, pos, SEEK_HOLE);
    if (hole < 0 || hole >= size)
      break;
    off_t const data = os->lseek(fd, hole, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO)
        end = hole;
      break;
    }
    pos = data;
  }
  xlseek(fd, start, SEEK_SET, display_name);
  return end < size ? static_cast<uintmax_t>(end - start) : COPY_TO_EOF;
#else
  (void)fd;
  (void)read_pos;
  (void)size;
  (void)display_name;
  return COPY_TO_EOF;
#endif
}

// Reads on in F's regular file, whose status says SIZE: the zero bytes it
// ends in are space reserved, not data yet, and are left to be read again
// once the file has changed.
uintmax_t read_regular(File_spec *f, char const *display_name, off_t size)
{
  uintmax_t held;
  uintmax_t const n =
    read_on(f, display_name,
            read_limit(f->fd, f->read_pos, size, display_name), &held);
  if (held != 0)
    xlseek(f->fd, static_cast<off_t>(f->read_pos), SEEK_SET, display_name);
  return n;
}

// Data appended to a regular file since the last poll was written before
// its name went elsewhere: read it to the end before the descriptor is
// given up, whether the name now leads to another file or to none.
void drain_old_file(File_spec *f, char const *display_name,
                    Run_settings const &s)
{
  struct stat stats;
  if (!S_ISREG(f->mode) || os->fstat(f->fd, &stats) != 0
      || static_cast<uintmax_t>(stats.st_size) <= f->read_pos)
    return;
  switch_output_to(f, s);
  read_regular(f, display_name, stats.st_size);
}

// Brings the descriptor's O_NONBLOCK flag in line with WANTED.  The flag is
// only ever added: a descriptor that is to block is left as it is.
void set_blocking_mode(File_spec *f, Blocking wanted, char const *display_name)
{
  int const old_flags = os->fcntl(f->fd, F_GETFL, 0);
  int const new_flags = old_flags
                        | (wanted == Blocking::non_blocking ? O_NONBLOCK : 0);
  if (old_flags < 0
      || (new_flags != old_flags
          && os->fcntl(f->fd, F_SETFL, new_flags) == -1)) {
    // Some files refuse the flag for this user; they are read a buffer at a
    // time instead, and the change is tried again on the next pass.
    if (S_ISREG(f->mode) && errno == EPERM)
      return;
    error(EXIT_FAILURE, errno, _("%s: cannot change nonblocking mode"),
          quote_unprintable(display_name));
  }
  note_blocking(f, wanted);
}

// Whether the loop has anything left to follow, or to wait for.
bool any_live_files(File_spec const *f, size_t n_files, Run_settings const &s)
{
  bool const retry = s.reopen_inaccessible_files;
  for (size_t i = 0; i < n_files; i++) {
    Operand_state const state = f[i].state;
    // An open descriptor keeps the run going, also one set aside.
    if (state == Operand_state::reading || state == Operand_state::set_aside)
      return true;
    // With --retry a missing name may come back at any time; a name given
    // up never does.
    if (retry && state == Operand_state::waiting)
      return true;
  }
  return false;
}

// The message for a re-open that found nothing readable, when it calls
// for one.
void tell_unreadable(Reopen what, int errnum, char const *display_name)
{
  if (what == Reopen::became_inaccessible) {
    error(0, errnum, _("%s has become inaccessible"), quote(display_name));
  } else if (what == Reopen::failed) {
    error(0, errnum, "%s", quote_unprintable(display_name));
  } else if (what == Reopen::not_followable) {
    error(0, 0,
          _("%s has been replaced with an unrendleable file; giving up on "
            "this name"),
          quote(display_name));
  }
}

// Opens F's operand again, as the loop reads it (without O_NONBLOCK when
// OPEN_BLOCKING), and takes the status of what it opened into ST; SEEN
// tells what came of both.  Returns the descriptor, or -1.  Standard input
// is never opened again: it is descriptor 0 throughout.
int reopen_name(File_spec const *f, bool open_blocking, struct stat *st,
                Reopened *seen)
{
  int const fd =
    is_stdin_operand(f)
      ? STDIN_FILENO
      : os->open(f->operand, O_RDONLY | (open_blocking ? 0 : O_NONBLOCK));
  *seen = {fd != -1, fd == -1 ? errno : 0, st};
  if (fd != -1 && os->fstat(fd, st) < 0)
    seen->errnum = errno;
  return fd;
}

// With no descriptor to spare for the re-open, only the name's own status
// can tell whether it still leads to the file open.
bool name_leads_elsewhere(File_spec const *f)
{
  struct stat st;
  return os->stat(f->operand, &st) == 0
         && (st.st_dev != f->dev || st.st_ino != f->ino);
}

// What one re-check of a name found.
struct Recheck {
  int fd;      // opened by the re-check: -1 when that failed, 0 for stdin
  int old_fd;  // of the file followed so far, while it stays open, or -1
  struct stat new_stats;  // of fd, when seen.errnum is 0
  Reopened seen;
  Reopen what;
};

// Opens F's name again into R and judges what it found.  With no
// descriptor to spare, the old file gives its own up when the name leads
// elsewhere, and the open is made again.  False when there is nothing to
// do: no descriptor to spare, and the name still leads to the file open.
bool reopen_and_judge(File_spec *f, bool open_blocking, Run_settings const &s,
                      Recheck *r)
{
  bool const retry = s.reopen_inaccessible_files;
  // Every decision uses the status of the descriptor just opened, never a
  // second look-up of the name.
  r->fd = reopen_name(f, open_blocking, &r->new_stats, &r->seen);
  r->old_fd = f->state == Operand_state::reading ? f->fd : -1;
  if (!no_descriptor_to_spare(*f, r->seen)) {
    r->what = classify_reopen(*f, r->seen, retry);
    return true;
  }
  if (!name_leads_elsewhere(f))
    return false;
  // Another file has the name: the old one is read to its end and gives
  // its descriptor up for it, and the open is made again.  F stays as it
  // was until the outcome is known, so that this judgement, like the
  // first, tells a replacement from an appearance.
  char const *const display_name = display_name_of(f);
  drain_old_file(f, display_name, s);
  close_fd(r->old_fd, display_name);
  r->old_fd = -1;
  r->fd = reopen_name(f, open_blocking, &r->new_stats, &r->seen);
  r->what = no_descriptor_to_spare(*f, r->seen)
              ? (retry ? Reopen::became_inaccessible : Reopen::failed)
              : classify_reopen(*f, r->seen, retry);
  return true;
}

// The name leads nowhere that can be read: what the old file got is
// written, the change told, and both descriptors given up.
void give_up_descriptors(File_spec *f, Recheck const &r,
                         char const *display_name, Run_settings const &s)
{
  if (r.old_fd != -1)
    drain_old_file(f, display_name, s);
  tell_unreadable(r.what, r.seen.errnum, display_name);
  close_fd(r.fd, display_name);
  close_fd(r.old_fd, display_name);
  if (r.what == Reopen::not_followable)
    give_up(f);
  else
    lose_file(f, r.seen.errnum);
}

// The name still leads to the file followed, or back to it.
void keep_same_file(File_spec *f, Recheck const &r, char const *display_name)
{
  if (r.old_fd != -1) {
    // Keep reading the old descriptor where it stands.
    close_fd(r.fd, display_name);
    note_readable(f);
    return;
  }
  // The name went back to the file whose descriptor was given up for it:
  // the new one reads on where that one stood.
  if (S_ISREG(f->mode))
    xlseek(r.fd, static_cast<off_t>(f->read_pos), SEEK_SET, display_name);
  resume_reading(f, r.fd);
}

// F now follows the file R opened, from its first byte.
void install_new_file(File_spec *f, Recheck const &r, bool open_blocking,
                      uintmax_t n_pauses, char const *display_name)
{
  Blocking const blocking = is_stdin_operand(f) ? Blocking::undetermined
                            : open_blocking     ? Blocking::blocking
                                                : Blocking::non_blocking;
  install_file(f, r.fd, r.new_stats, blocking, n_pauses);
  // A FIFO or a device that took the name has no offset to set.
  if (S_ISREG(r.new_stats.st_mode))
    xlseek(r.fd, 0, SEEK_SET, display_name);
}

// Opens F's name again and acts on what it found: see Reopen.  A new
// descriptor is opened without O_NONBLOCK when OPEN_BLOCKING.  True when a
// file was installed, to be read from the next pass on; N_PAUSES is the
// loop's count of pauses so far.
bool recheck(File_spec *f, bool open_blocking, uintmax_t n_pauses,
             Run_settings const &s)
{
  Recheck r;
  if (!reopen_and_judge(f, open_blocking, s, &r))
    return false;

  char const *const display_name = display_name_of(f);
  note_open_told(f, s.reopen_inaccessible_files && r.fd == -1);
  switch (r.what) {
  case Reopen::became_inaccessible:
  case Reopen::failed:
  case Reopen::still_failing:
  case Reopen::not_followable:
    give_up_descriptors(f, r, display_name, s);
    return false;
  case Reopen::same_file: keep_same_file(f, r, display_name); return false;
  case Reopen::accessible_again:
    // It may be the very same file, but what it held while it could not be
    // read is written too.
    error(0, 0, _("%s has become accessible"), quote(display_name));
    break;
  case Reopen::appeared:
    error(0, 0, _("%s has appeared;  following end of new file"),
          quote(display_name));
    break;
  case Reopen::replaced:
    if (r.old_fd != -1) {
      drain_old_file(f, display_name, s);
      close_fd(r.old_fd, display_name);
    }
    error(0, 0, _("%s has been replaced;  following end of new file"),
          quote(display_name));
    break;
  case Reopen::back: break;
  }
  install_new_file(f, r, open_blocking, n_pauses, display_name);
  return true;
}

// Whether seconds SECONDS have passed from A to B.
bool seconds_passed(struct timespec a, struct timespec b, double seconds)
{
  double const elapsed = static_cast<double>(b.tv_sec - a.tv_sec)
                         + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
  return elapsed >= seconds;
}

// Whether the C-th unchanged poll in a row of F is to re-check its name.
bool recheck_due(File_spec *f, uintmax_t c, Follow_run const &run,
                 Run_settings const &s)
{
  if (s.follow_mode != Follow_mode::name)
    return false;
  if (run.writer_ended)
    return true;
  if (c < s.max_n_unchanged_stats_between_opens)
    return false;
  if (s.max_n_unchanged_stats_between_opens > 0
      || f->pauses_at_change != run.n_pauses)
    return true;
  // A poll right after a read, with no pause between, says nothing of
  // whether the writer of a renamed file is done with it.  Other files may
  // keep the loop from pausing: a whole interval unchanged counts as one.
  struct timespec now;
  if (os->clock(&now) != 0)
    return false;
  if (c == 0) {
    note_idle_since(f, now);
    return false;
  }
  return seconds_passed(f->idle_since, now, s.sleep_interval);
}

// What F's regular file holds now where the last bytes written from it
// were: other bytes tell a rewrite, though its size says it grew or
// stayed.  Without an answer it is taken as not rewritten.
Last_bytes_now last_bytes_now(File_spec const *f)
{
  size_t const n = f->last.n;
  if (n == 0)
    return Last_bytes_now::same;
  char now[LAST_BYTES_KEPT];
  ssize_t const got =
    os->pread(f->fd, now, n, static_cast<off_t>(f->read_pos - n));
  if (got < 0)
    return Last_bytes_now::same;
  return judge_last_bytes(f->last, now, static_cast<size_t>(got));
}

// Acts on what a poll of F found in its status STATS (WHAT): an idle name
// is re-checked now and then, a change is recorded, and a truncated or
// rewritten file is read again from its start.  True when F is to be read
// now.
bool apply_poll(File_spec *f, Poll what, struct stat const &stats,
                char const *display_name, Follow_run &run,
                Run_settings const &s)
{
  if (what == Poll::unchanged) {
    if (recheck_due(f, note_unchanged(f), run, s)) {
      // A polled descriptor does not block, and neither does its successor.
      if (recheck(f, false, run.n_pauses, s))
        run.installed = true;
      restart_idle_count(f);
    }
    return false;
  }

  bool emptied_below = false;
  if ((what == Poll::grown || what == Poll::status_changed)
      && S_ISREG(stats.st_mode)) {
    Last_bytes_now const now = last_bytes_now(f);
    if (now == Last_bytes_now::rewritten)
      what = Poll::truncated;
    emptied_below = now == Last_bytes_now::emptied_below;
  }

  off_t const old_size = f->seen_size;
  note_change(f, stats, run.n_pauses);
  if (what == Poll::past_end_changed) {
    // A start past the end took nothing away: what the file gained since
    // it was recorded is new.
    xlseek(f->fd, old_size, SEEK_SET, display_name);
    restart_at(f, static_cast<uintmax_t>(old_size));
  } else if (what == Poll::truncated) {
    // Whatever the truncated file holds now may have been written since
    // it was emptied, so all of it is read, in this pass and under this
    // file's header; a prefix that outlived the truncation comes out
    // again rather than risk losing new data.
    error(0, 0, _("%s: file truncated"), quote_unprintable(display_name));
    xlseek(f->fd, 0, SEEK_SET, display_name);
    restart_at(f, 0);
  } else if (emptied_below) {
    // Emptied, then written on past its old end by a writer that does not
    // append: below the read position there is a hole, not data.
    error(0, 0, _("%s: file truncated"), quote_unprintable(display_name));
    restart_at(f, f->read_pos);
  }

  switch_output_to(f, s);
  return true;
}

// The turn of F, open, in a pass: a look at the status unless the
// descriptor is read by waiting in read(), and the read of what is new.
// Returns the bytes written.
uintmax_t follow_open_file(File_spec *f, Follow_run &run,
                           Run_settings const &s)
{
  int const fd = f->fd;
  char const *const display_name = display_name_of(f);
  Blocking const wanted = run.may_block && !S_ISREG(f->mode)
                            ? Blocking::blocking
                            : Blocking::non_blocking;
  if (f->blocking != wanted)
    set_blocking_mode(f, wanted, display_name);

  // Only a descriptor known not to block is polled; one that may block, or
  // whose flag could not be set, is read a buffer at a time once it has
  // data.
  bool const polled = f->blocking == Blocking::non_blocking;
  if (!polled) {
    await_input_watching_output(fd);
    return read_on(f, display_name, COPY_A_BUFFER);
  }
  struct stat stats;
  if (os->fstat(fd, &stats) != 0) {
    int const fstat_errno = errno;
    lose_file(f, fstat_errno);
    error(0, fstat_errno, "%s", quote_unprintable(display_name));
    os->close(fd);
    return 0;
  }
  if (!apply_poll(f, classify_poll(*f, stats), stats, display_name, run, s))
    return 0;
  if (S_ISREG(f->mode))
    return read_regular(f, display_name, stats.st_size);
  return read_on(f, display_name, COPY_TO_EOF);
}

// One record's turn in a pass of the loop.  Returns the bytes written.
uintmax_t follow_one(File_spec *f, Follow_run &run, Run_settings const &s)
{
  switch (f->state) {
  case Operand_state::reading: return follow_open_file(f, run, s);
  case Operand_state::waiting:
    // Nothing is read from a file installed now until the next pass.
    if (recheck(f, run.may_block, run.n_pauses, s))
      run.installed = true;
    return 0;
  case Operand_state::unopened:
  case Operand_state::given_up:
  case Operand_state::set_aside: return 0;
  }
  return 0;
}

}  // namespace

size_t give_up_piped_stdin(File_spec *f, size_t n_files)
{
  // A pipe on standard input has no writer that this program could wait
  // for once it reached its end.
  size_t n_viable = 0;
  for (size_t i = 0; i < n_files; i++) {
    bool const is_a_fifo_or_pipe = is_stdin_operand(&f[i])
                                   && f[i].state == Operand_state::reading
                                   && S_ISFIFO(f[i].mode);
    if (is_a_fifo_or_pipe)
      set_aside(&f[i]);
    else
      ++n_viable;
  }
  return n_viable;
}

void rendle_forever(File_spec *f, size_t n_files, Run_settings const &s)
{
  // A single FIFO or terminal followed by descriptor can wait in read()
  // instead of polling its status; a regular file is always polled, also
  // one that took the name later, so that its truncation is seen.
  Follow_run run = {.may_block = s.pid == 0
                                 && s.follow_mode == Follow_mode::descriptor
                                 && n_files == 1,
                    .n_pauses = 0,
                    .installed = false,
                    .writer_ended = false};
  bool writer_is_dead = false;

  for (;;) {
    bool any_input = false;
    bool waited_in_read = false;
    run.installed = false;

    for (size_t i = 0; i < n_files; i++) {
      // A blocking read must not wait on one file while others have data.
      waited_in_read = waited_in_read
                       || (f[i].state == Operand_state::reading
                           && run.may_block && !S_ISREG(f[i].mode));
      if (follow_one(&f[i], run, s) != 0)
        any_input = true;
    }

    if (!any_live_files(f, n_files, s)) {
      error(0, 0, "%s", _("no files remaining"));
      return;
    }

    if (!any_input || waited_in_read)
      flush_output();

    if (!any_input) {
      // One more pass after the writer died catches its last words, and
      // one more after that reads a file that a re-check has just found.
      if (writer_is_dead && !run.installed)
        return;
      writer_is_dead = s.pid != 0 && !process_is_alive(s.pid);
      run.writer_ended = writer_is_dead;
      if (!writer_is_dead) {
        if (pause_watching_output(s.sleep_interval) != 0)
          error(EXIT_FAILURE, errno, "%s", _("cannot read realtime clock"));
        ++run.n_pauses;
      }
    }
  }
}
