// follow.cc: the polling loop that writes what is appended to the operands,
// and the re-check that re-opens a followed name.  What each thing seen
// means is decided in classify.cc, and each change of a record is a
// transition of operand_record.h; here are the reads, the seeks and the
// messages that the decisions call for.
#include "follow.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// Copies what F's file holds past its read position to standard output
// (dump_remainder's LIMIT) and moves the position on; returns the count.
// With ZEROS, the zero bytes read last are held there, not copied: the
// position stays at their start, and the descriptor is the caller's to
// seek back to it.
uintmax_t read_on(Run &run, File_spec *f, char const *display_name,
                  uintmax_t limit, Zero_bytes *zeros = nullptr)
{
  Reading const &r = *f->reading();
  Last_bytes last = r.last;
  uintmax_t const n =
    dump_remainder(run, display_name, r.fd, limit, &last, zeros);
  note_read(f, n, last);
  return n;
}

// How much of FD's regular file past READ_POS a pass reads, the status
// saying SIZE: to the end, or where a hole runs to the end (space reserved
// and not written yet), to the hole's start, so that reserved space is
// never read.  Leaves the offset at READ_POS.
uintmax_t read_limit(Run &run, int fd, uintmax_t read_pos, off_t size,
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
    off_t const hole = run.os->lseek(fd, pos, SEEK_HOLE);
    if (hole < 0 || hole >= size)
      break;
    off_t const data = run.os->lseek(fd, hole, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO)
        end = hole;
      break;
    }
    pos = data;
  }
  xlseek(run, fd, start, SEEK_SET, display_name);
  return end < size ? static_cast<uintmax_t>(end - start) : COPY_TO_EOF;
#else
  (void)fd;
  (void)read_pos;
  (void)size;
  (void)run;
  (void)display_name;
  return COPY_TO_EOF;
#endif
}

// Reads on in F's regular file, whose status says SIZE: the zero bytes it
// ends in are space reserved, not data yet, and are left to be read again
// once the file has changed.
uintmax_t read_regular(Run &run, File_spec *f, char const *display_name,
                       off_t size)
{
  Reading const &r = *f->reading();
  int const fd = r.fd;
  // The zero bytes the file ended in when following began were shown, or
  // lay before the start: only what is filled into them is new.
  Zero_bytes zeros = {
    r.initial_zeros_end > r.read_pos ? r.initial_zeros_end - r.read_pos : 0, 0,
    r.read_pos};
  uintmax_t const n =
    read_on(run, f, display_name,
            read_limit(run, fd, r.read_pos, size, display_name), &zeros);
  if (zeros.held != 0)
    xlseek(run, fd, static_cast<off_t>(f->reading()->read_pos), SEEK_SET,
           display_name);
  return n;
}

// Data appended to a regular file since the last poll was written before
// its name went elsewhere: read it to the end before the descriptor is
// given up, whether the name now leads to another file or to none.
void drain_old_file(Run &run, File_spec *f, char const *display_name,
                    Run_settings const &s)
{
  Reading const &r = *f->reading();
  struct stat stats;
  if (S_ISREG(r.mode) && run.os->fstat(r.fd, &stats) == 0
      && static_cast<uintmax_t>(stats.st_size) > r.read_pos) {
    switch_output_to(run, f->operand(), display_name, s);
    read_regular(run, f, display_name, stats.st_size);
  }
}

// Brings the O_NONBLOCK flag of F's descriptor in line with WANTED.  The
// flag is only ever added: a descriptor that is to block is left as it is.
void set_blocking_mode(Run &run, File_spec *f, Blocking wanted,
                       char const *display_name)
{
  Reading const &r = *f->reading();
  int const old_flags = run.os->fcntl(r.fd, F_GETFL, 0);
  int const new_flags = old_flags
                        | (wanted == Blocking::non_blocking ? O_NONBLOCK : 0);
  if (old_flags < 0
      || (new_flags != old_flags
          && run.os->fcntl(r.fd, F_SETFL, new_flags) == -1)) {
    // Some files refuse the flag for this user; they are read a buffer at a
    // time instead, and the change is tried again on the next pass.
    if (S_ISREG(r.mode) && errno == EPERM)
      return;
    error(EXIT_FAILURE, errno, _("%s: cannot change nonblocking mode"),
          quote_unprintable(display_name));
  }
  note_blocking(f, wanted);
}

// Whether the loop has anything left to follow, or to wait for.
bool any_live_files(File_spec const *f, size_t n_files, Run_settings const &s)
{
  for (size_t i = 0; i < n_files; i++) {
    // An open descriptor keeps the run going, also one set aside.  With
    // --retry a missing name may come back at any time; a name given up
    // never does.
    if (f[i].descriptor() != -1
        || (s.reopen_inaccessible_files
            && f[i].state() == Operand_state::waiting))
      return true;
  }
  return false;
}

// What one re-open of a name found.
struct Reopening {
  int fd;          // -1 when the open failed, 0 for standard input
  struct stat st;  // of fd, when seen.errnum is 0
  Reopened seen;
};

// Opens F's operand again, as the loop reads it (without O_NONBLOCK when
// OPEN_BLOCKING), and takes the status of what it opened.  Standard input
// (IS_STDIN) is never opened again: it is descriptor 0 throughout.
void reopen_name(Run &run, File_spec const *f, bool is_stdin,
                 bool open_blocking, Reopening *o)
{
  o->fd = is_stdin ? STDIN_FILENO
                   : run.os->open(f->operand(),
                                  O_RDONLY | (open_blocking ? 0 : O_NONBLOCK));
  o->seen = {o->fd != -1, o->fd == -1 ? errno : 0, &o->st};
  if (o->fd != -1 && run.os->fstat(o->fd, &o->st) < 0)
    o->seen.errnum = errno;
}

// With no descriptor to spare for the re-open, only the name's own status
// can tell whether it still leads to the file open.
bool name_leads_elsewhere(Run &run, File_spec const *f)
{
  File_identity const id = f->reading()->id;
  struct stat st;
  return run.os->stat(f->operand(), &st) == 0
         && (st.st_dev != id.dev || st.st_ino != id.ino);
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

// The file F read so far is done with: what it got since the last poll is
// written, and its descriptor closed.
void let_go_of_file(Run &run, File_spec *f, char const *display_name,
                    Run_settings const &s)
{
  drain_old_file(run, f, display_name, s);
  close_fd(run, f->reading()->fd, display_name);
}

// Opens F's name, DISPLAY_NAME in messages, again and acts on what it
// found: see Reopen.  A new descriptor is opened without O_NONBLOCK when
// OPEN_BLOCKING.  True when a file was installed, to be read from the next
// pass on; N_PAUSES is the loop's count of pauses so far.
bool recheck(Run &run, File_spec *f, char const *display_name,
             bool open_blocking, uintmax_t n_pauses, Run_settings const &s)
{
  bool const is_stdin = f->is_stdin();
  bool const retry = s.reopen_inaccessible_files;
  // Every decision uses the status of the descriptor just opened, never a
  // second look-up of the name.
  Reopening o;
  reopen_name(run, f, is_stdin, open_blocking, &o);
  // The file open keeps its descriptor while the name leads to it.
  bool let_go = false;
  if (no_descriptor_to_spare(*f, o.seen)) {
    if (!name_leads_elsewhere(run, f))
      return false;
    // Another file has the name: the old one is read to its end and gives
    // its descriptor up for it, and the open is made again.  F stays as it
    // was until the outcome is known, so that this judgement, like the
    // first, tells a replacement from an appearance.
    let_go_of_file(run, f, display_name, s);
    let_go = true;
    reopen_name(run, f, is_stdin, open_blocking, &o);
  }

  Reopen const what = classify_reopen(*f, o.seen, retry);
  Blocking const new_blocking = blocking_of_reopen(is_stdin, open_blocking);
  // The old descriptor, while it is still open.
  bool const holds_old = f->state() == Operand_state::reading && !let_go;
  switch (what) {
  case Reopen::became_inaccessible:
  case Reopen::failed:
  case Reopen::still_failing:
  case Reopen::not_followable:
    // The name leads nowhere that can be read: what the old file got is
    // written, the change told, and both descriptors given up.
    if (holds_old)
      drain_old_file(run, f, display_name, s);
    tell_unreadable(what, o.seen.errnum, display_name);
    close_fd(run, o.fd, display_name);
    if (holds_old)
      close_fd(run, f->reading()->fd, display_name);
    if (what == Reopen::not_followable)
      give_up(f);
    else
      lose_file(f, o.seen.errnum, retry && o.fd == -1);
    return false;
  case Reopen::same_file:
    if (holds_old) {
      // Keep reading the old descriptor where it stands.
      close_fd(run, o.fd, display_name);
      return false;
    }
    // The name went back to the file whose descriptor was given up for it:
    // the new one reads on where that one stood.
    if (S_ISREG(f->reading()->mode))
      xlseek(run, o.fd, static_cast<off_t>(f->reading()->read_pos), SEEK_SET,
             display_name);
    resume_reading(f, o.fd);
    return false;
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
    if (holds_old)
      let_go_of_file(run, f, display_name, s);
    error(0, 0, _("%s has been replaced;  following end of new file"),
          quote(display_name));
    break;
  case Reopen::back: break;
  }
  // F now follows the file just opened, from its first byte.  A FIFO or a
  // device that took the name has no offset to set.
  if (S_ISREG(o.st.st_mode))
    xlseek(run, o.fd, 0, SEEK_SET, display_name);
  install_file(f, o.fd, o.st, new_blocking, n_pauses);
  return true;
}

// Whether the C-th unchanged poll in a row of F is to re-check its name;
// the start of an idle interval is noted.
bool idle_recheck_due(Run &run, File_spec *f, uintmax_t c,
                      Follow_run const &loop, Run_settings const &s)
{
  Reading const &r = *f->reading();
  Idle v = recheck_due(r, c, loop.n_pauses, loop.writer_ended, s, nullptr);
  struct timespec now;
  if (v == Idle::read_clock)
    v = run.os->clock(&now) == 0
          ? recheck_due(r, c, loop.n_pauses, loop.writer_ended, s, &now)
          : Idle::not_due;
  if (v == Idle::start_clock)
    note_idle_since(f, now);
  return v == Idle::due;
}

// What F's regular file holds now where the last bytes written from it
// were, when the poll WHAT of status ST may have found it rewritten.
// Without an answer it is taken as not rewritten.
Last_bytes_now last_bytes_now(Run &run, File_spec const *f, Poll what,
                              struct stat const &st)
{
  Reading const &r = *f->reading();
  if (!rewrite_possible(r, what, st))
    return Last_bytes_now::same;
  char now[LAST_BYTES_KEPT];
  ssize_t const got = run.os->pread(r.fd, now, r.last.n,
                                    static_cast<off_t>(r.read_pos - r.last.n));
  if (got < 0)
    return Last_bytes_now::same;
  return judge_last_bytes(r.last, now, static_cast<size_t>(got));
}

// Acts on what a poll of F found in its status STATS (WHAT): an idle name
// is re-checked now and then, a change is recorded, and a truncated or
// rewritten file is read again from its start.  True when F is to be read
// now.
bool apply_poll(Run &run, File_spec *f, Poll what, struct stat const &stats,
                char const *display_name, Follow_run &loop,
                Run_settings const &s)
{
  if (what == Poll::unchanged) {
    if (idle_recheck_due(run, f, note_unchanged(f), loop, s)) {
      // A polled descriptor does not block, and neither does its successor.
      if (recheck(run, f, display_name, false, loop.n_pauses, s))
        loop.installed = true;
      if (f->state() == Operand_state::reading)
        restart_idle_count(f);
    }
    return false;
  }

  Last_bytes_now const now = last_bytes_now(run, f, what, stats);
  Change const change = classify_change(what, now);
  Reading const &r = *f->reading();
  // Where the file is read on from, with nothing of it shown before.
  off_t restart = -1;
  switch (change) {
  case Change::read_on: break;
  case Change::read_from_old_end:
    restart = xlseek(run, r.fd, r.seen_size, SEEK_SET, display_name);
    break;
  case Change::read_from_start:
    // Whatever the truncated file holds now may have been written since
    // it was emptied, so all of it is read, in this pass and under this
    // file's header; a prefix that outlived the truncation comes out
    // again rather than risk losing new data.
    error(0, 0, _("%s: file truncated"), quote_unprintable(display_name));
    restart = xlseek(run, r.fd, 0, SEEK_SET, display_name);
    break;
  case Change::read_above_hole:
    // Below the read position there is a hole, not data.
    error(0, 0, _("%s: file truncated"), quote_unprintable(display_name));
    restart = static_cast<off_t>(r.read_pos);
    break;
  }
  note_change(f, stats, loop.n_pauses);
  if (restart != -1)
    restart_at(f, static_cast<uintmax_t>(restart));
  switch_output_to(run, f->operand(), display_name, s);
  return true;
}

// The turn of F, open, in a pass: a look at the status unless the
// descriptor is read by waiting in read(), and the read of what is new.
// Returns the bytes written.
uintmax_t follow_open_file(Run &run, File_spec *f, char const *display_name,
                           Follow_run &loop, Run_settings const &s)
{
  Blocking const wanted = blocking_wanted(*f->reading(), loop.may_block);
  if (f->reading()->blocking != wanted)
    set_blocking_mode(run, f, wanted, display_name);

  // Only a descriptor known not to block is polled; one that may block, or
  // whose flag could not be set, is read a buffer at a time once it has
  // data.
  int const fd = f->reading()->fd;
  if (f->reading()->blocking != Blocking::non_blocking) {
    await_input_watching_output(run, fd);
    return read_on(run, f, display_name, COPY_A_BUFFER);
  }
  struct stat stats;
  if (run.os->fstat(fd, &stats) != 0) {
    int const fstat_errno = errno;
    lose_file(f, fstat_errno, false);
    error(0, fstat_errno, "%s", quote_unprintable(display_name));
    run.os->close(fd);
    return 0;
  }
  if (!apply_poll(run, f, classify_poll(*f->reading(), stats), stats,
                  display_name, loop, s))
    return 0;
  if (S_ISREG(f->reading()->mode))
    return read_regular(run, f, display_name, stats.st_size);
  return read_on(run, f, display_name, COPY_TO_EOF);
}

// One record's turn in a pass of the loop.  Returns the bytes written.
uintmax_t follow_one(Run &run, File_spec *f, Follow_run &loop,
                     Run_settings const &s)
{
  char const *const display_name = f->display_name();
  switch (f->state()) {
  case Operand_state::reading:
    return follow_open_file(run, f, display_name, loop, s);
  case Operand_state::waiting:
    // Nothing is read from a file installed now until the next pass.
    if (recheck(run, f, display_name, loop.may_block, loop.n_pauses, s))
      loop.installed = true;
    return 0;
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
    Reading const *const r = f[i].reading();
    if (r != nullptr && f[i].is_stdin() && S_ISFIFO(r->mode))
      set_aside(&f[i]);
    else
      ++n_viable;
  }
  return n_viable;
}

void rendle_forever(Run &run, File_spec *f, size_t n_files,
                    Run_settings const &s)
{
  // A single FIFO or terminal followed by descriptor can wait in read()
  // instead of polling its status; a regular file is always polled, also
  // one that took the name later, so that its truncation is seen.
  Follow_run loop = {.may_block = s.pid == 0
                                  && s.follow_mode == Follow_mode::descriptor
                                  && n_files == 1,
                     .n_pauses = 0,
                     .installed = false,
                     .writer_ended = false};
  bool writer_is_dead = false;

  for (;;) {
    bool any_input = false;
    bool waited_in_read = false;
    loop.installed = false;

    for (size_t i = 0; i < n_files; i++) {
      // A blocking read must not wait on one file while others have data.
      Reading const *const r = f[i].reading();
      waited_in_read =
        waited_in_read
        || (r != nullptr
            && blocking_wanted(*r, loop.may_block) == Blocking::blocking);
      if (follow_one(run, &f[i], loop, s) != 0)
        any_input = true;
    }

    if (!any_live_files(f, n_files, s)) {
      error(0, 0, "%s", _("no files remaining"));
      return;
    }

    if (!any_input || waited_in_read)
      flush_output(run);

    if (!any_input) {
      // One more pass after the writer died catches its last words, and
      // one more after that reads a file that a re-check has just found.
      if (writer_is_dead && !loop.installed)
        return;
      writer_is_dead = s.pid != 0 && !process_is_alive(*run.os, s.pid);
      loop.writer_ended = writer_is_dead;
      if (!writer_is_dead) {
        if (pause_watching_output(run, s.sleep_interval) != 0)
          error(EXIT_FAILURE, errno, "%s", _("cannot read realtime clock"));
        ++loop.n_pauses;
      }
    }
  }
}
