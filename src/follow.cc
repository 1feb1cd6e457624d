// follow.cc: the polling loop that writes what is appended to the operands,
// and the re-check that re-opens a followed name.  What a status or a
// re-open means is decided in classify.cc; here are the reads, the seeks
// and the messages.
// The record checks stay in release builds: a broken record must stop the
// program rather than have it read the wrong descriptor.
#undef NDEBUG
#include "follow.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "classify.h"
#include "copy.h"
#include "error.h"
#include "gettext.h"
#include "open-safer.h"
#include "output.h"
#include "quotearg.h"
#include "settings.h"
#include "writer.h"

namespace {

// Data appended to a regular file since the last poll was written before
// its name went elsewhere: read it to the end before the descriptor is
// given up, whether the name now leads to another file or to none.
void drain_old_file(File_spec *f, char const *name)
{
  struct stat stats;
  if (!S_ISREG(f->mode) || fstat(f->fd, &stats) != 0
      || stats.st_size <= f->size)
    return;
  switch_output_to(f);
  f->size += static_cast<off_t>(dump_remainder(name, f->fd, COPY_TO_EOF));
}

// Brings the descriptor's O_NONBLOCK flag in line with the loop's mode.  The
// flag is only ever added: a descriptor that is to block is left as it is.
void set_blocking_mode(File_spec *r, bool blocking, char const *name)
{
  int const old_flags = fcntl(r->fd, F_GETFL);
  int const new_flags = old_flags | (blocking ? 0 : O_NONBLOCK);
  if (old_flags < 0
      || (new_flags != old_flags && fcntl(r->fd, F_SETFL, new_flags) == -1)) {
    // Some files refuse the flag for this user; they are read a buffer at a
    // time instead, and the change is tried again on the next pass.
    if (S_ISREG(r->mode) && errno == EPERM)
      return;
    error(EXIT_FAILURE, errno, _("%s: cannot change nonblocking mode"),
          quote_unprintable(name));
  }
  r->blocking = blocking;
}

bool any_live_files(File_spec const *f, size_t n_files)
{
  for (size_t i = 0; i < n_files; i++) {
    // With -F a missing name may come back at any time; a name given up
    // never does.
    if (reopen_inaccessible_files && follow_mode == Follow_name
        && !f[i].ignore)
      return true;
    if (f[i].fd >= 0)
      return true;
    if (reopen_inaccessible_files && follow_mode == Follow_descriptor
        && !f[i].ignore)
      return true;
  }
  return false;
}

// The message for a re-open that found nothing readable, when it calls
// for one; a kind of file whose end cannot be followed gives up the name.
void tell_unreadable(Reopen what, File_spec *f, char const *name)
{
  if (what == Reopen::became_inaccessible) {
    error(0, f->errnum, _("%s has become inaccessible"), quote(name));
  } else if (what == Reopen::failed) {
    error(0, f->errnum, "%s", quote_unprintable(name));
  } else if (what == Reopen::not_followable) {
    error(0, 0,
          _("%s has been replaced with an unrendleable file; giving up on "
            "this name"),
          quote(name));
    f->ignore = true;
  }
}

// Opens F's name again, as the loop reads it, and takes the status of what
// it opened into ST; SEEN tells what came of both.  Standard input is never
// opened again: it is descriptor 0 throughout.
int reopen_name(File_spec const *f, bool blocking, struct stat *st,
                Reopened *seen)
{
  int const fd =
    is_stdin_operand(f)
      ? STDIN_FILENO
      : open_safer(f->name, O_RDONLY | (blocking ? 0 : O_NONBLOCK));
  *seen = {fd != -1, fd == -1 ? errno : 0, st};
  if (fd != -1 && fstat(fd, st) < 0)
    seen->errnum = errno;
  return fd;
}

// With no descriptor to spare for the re-open, only the name's own status
// can tell whether it still leads to the file open.
bool name_leads_elsewhere(File_spec const *f)
{
  struct stat st;
  return stat(f->name, &st) == 0
         && (st.st_dev != f->dev || st.st_ino != f->ino);
}

// Opens F's name again and acts on what it found: see Reopen.
void recheck(File_spec *f, bool blocking)
{
  bool const is_stdin = is_stdin_operand(f);
  char const *const name = pretty_name(f);

  // Every decision uses the status of the descriptor just opened, never a
  // second look-up of the name.
  struct stat new_stats;
  Reopened seen;
  int fd = reopen_name(f, blocking, &new_stats, &seen);

  assert(valid_file_spec(f));

  Reopen what = classify_reopen(*f, seen, reopen_inaccessible_files);
  // The descriptor of the file followed so far, while it stays open.
  int old_fd = f->fd;
  if (what == Reopen::no_descriptor) {
    if (!name_leads_elsewhere(f))
      return;
    // Another file has the name: the old one is read to its end and gives
    // its descriptor up for it, and the open is made again.
    drain_old_file(f, name);
    close_fd(old_fd, name);
    old_fd = -1;
    fd = reopen_name(f, blocking, &new_stats, &seen);
    what = classify_reopen(*f, seen, reopen_inaccessible_files);
    if (what == Reopen::no_descriptor)
      what = reopen_inaccessible_files ? Reopen::became_inaccessible
                                       : Reopen::failed;
  }

  f->rendleable = !(reopen_inaccessible_files && fd == -1);
  switch (what) {
  case Reopen::became_inaccessible:
  case Reopen::failed:
  case Reopen::still_failing:
  case Reopen::not_followable:
    // The name leads nowhere that can be read: what the old file got is
    // written, the change told, and both descriptors given up.
    f->errnum = what == Reopen::not_followable ? -1 : seen.errnum;
    if (old_fd != -1)
      drain_old_file(f, name);
    tell_unreadable(what, f, name);
    close_fd(fd, name);
    close_fd(old_fd, name);
    f->fd = -1;
    return;
  case Reopen::same_file:
    f->errnum = 0;
    if (old_fd != -1) {
      // Keep reading the old descriptor where it stands.
      close_fd(fd, name);
    } else {
      // The name went back to the file whose descriptor was given up for
      // it: the new one reads on where that one stood.
      f->fd = fd;
      if (S_ISREG(f->mode))
        xlseek(fd, f->size, SEEK_SET, name);
    }
    return;
  case Reopen::accessible_again:
    // It may be the very same file, but what it held while it could not be
    // read is written too.
    assert(f->fd == -1);
    error(0, 0, _("%s has become accessible"), quote(name));
    break;
  case Reopen::appeared:
    error(0, 0, _("%s has appeared;  following end of new file"), quote(name));
    break;
  case Reopen::replaced:
    if (old_fd != -1) {
      drain_old_file(f, name);
      close_fd(old_fd, name);
    }
    error(0, 0, _("%s has been replaced;  following end of new file"),
          quote(name));
    break;
  case Reopen::back:
  case Reopen::no_descriptor: break;
  }

  f->errnum = 0;
  record_open_fd(f, fd, 0, &new_stats, is_stdin ? -1 : blocking ? 1 : 0);
  // Nothing of it has been read: its first poll is a change, whatever its
  // size says.
  f->seen_size = -1;
  // A FIFO or a device that took the name has no offset to set.
  if (S_ISREG(new_stats.st_mode))
    xlseek(fd, 0, SEEK_SET, name);
}

// One record's turn in a pass of the loop: a re-check of a name with no
// file open, else a look at the status unless the descriptor is read by
// waiting in read(), and the read of what is new.  Returns the bytes
// written.
uintmax_t follow_one(File_spec *r, bool may_block)
{
  if (r->fd < 0) {
    recheck(r, may_block);
    return 0;
  }

  int const fd = r->fd;
  char const *const name = pretty_name(r);
  bool const blocking = may_block && !S_ISREG(r->mode);
  if (r->blocking != static_cast<int>(blocking))
    set_blocking_mode(r, blocking, name);

  if (r->blocking == 0) {
    struct stat stats;
    if (fstat(fd, &stats) != 0) {
      r->fd = -1;
      r->errnum = errno;
      error(0, errno, "%s", quote_unprintable(name));
      close(fd);
      return 0;
    }

    Poll const what = classify_poll(*r, stats);
    if (what == Poll::unchanged) {
      uintmax_t const c = r->n_unchanged_stats++;
      if (c >= max_n_unchanged_stats_between_opens
          && follow_mode == Follow_name) {
        recheck(r, r->blocking != 0);
        r->n_unchanged_stats = 0;
      }
      return 0;
    }

    off_t const old_size = r->seen_size;
    r->mtime = stats.st_mtim;
    r->mode = stats.st_mode;
    r->seen_size = stats.st_size;
    r->start_past_end = false;
    r->n_unchanged_stats = 0;

    if (what == Poll::past_end_changed) {
      // A start past the end took nothing away: what the file gained since
      // it was recorded is new.
      xlseek(fd, old_size, SEEK_SET, name);
      r->size = old_size;
    } else if (what == Poll::truncated) {
      // Whatever the truncated file holds now may have been written since
      // it was emptied, so all of it is read, in this pass and under this
      // file's header; a prefix that outlived the truncation comes out
      // again rather than risk losing new data.
      error(0, 0, _("%s: file truncated"), quote_unprintable(name));
      xlseek(fd, 0, SEEK_SET, name);
      r->size = 0;
    }

    switch_output_to(r);
  }

  if (r->blocking)
    await_input_watching_output(fd);
  uintmax_t const bytes_read =
    dump_remainder(name, fd, r->blocking ? COPY_A_BUFFER : COPY_TO_EOF);
  r->size += static_cast<off_t>(bytes_read);
  return bytes_read;
}

}  // namespace

size_t ignore_fifo_and_pipe(File_spec *f, size_t n_files)
{
  // A pipe on standard input has no writer that this program could wait
  // for once it reached its end.
  size_t n_viable = 0;
  for (size_t i = 0; i < n_files; i++) {
    bool const is_a_fifo_or_pipe = is_stdin_operand(&f[i]) && !f[i].ignore
                                   && f[i].fd >= 0 && S_ISFIFO(f[i].mode);
    if (is_a_fifo_or_pipe)
      f[i].ignore = true;
    else
      ++n_viable;
  }
  return n_viable;
}

void rendle_forever(File_spec *f, size_t n_files, double sleep_interval)
{
  // A single FIFO or terminal followed by descriptor can wait in read()
  // instead of polling its status; a regular file is always polled, also
  // one that took the name later, so that its truncation is seen.
  bool const may_block = pid == 0 && follow_mode == Follow_descriptor
                         && n_files == 1;
  bool writer_is_dead = false;

  for (;;) {
    bool any_input = false;
    bool waited_in_read = false;

    for (size_t i = 0; i < n_files; i++) {
      if (f[i].ignore)
        continue;
      bool const had_fd = f[i].fd >= 0;
      // A blocking read must not wait on one file while others have data.
      waited_in_read = waited_in_read
                       || (had_fd && may_block && !S_ISREG(f[i].mode));
      if (follow_one(&f[i], may_block) != 0)
        any_input = true;
    }

    for (size_t i = 0; i < n_files; i++)
      assert(valid_file_spec(&f[i]));

    if (!any_live_files(f, n_files)) {
      error(0, 0, "%s", _("no files remaining"));
      return;
    }

    if (!any_input || waited_in_read)
      flush_output();

    if (!any_input) {
      // One more pass after the writer died catches its last words.
      if (writer_is_dead)
        return;
      writer_is_dead = pid != 0 && !process_is_alive(pid);
      if (!writer_is_dead && pause_watching_output(sleep_interval) != 0)
        error(EXIT_FAILURE, errno, "%s", _("cannot read realtime clock"));
    }
  }
}
