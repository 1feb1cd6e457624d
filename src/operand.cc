// operand.cc: one operand's initial pass: open it, write its header and
// initial output, and prepare its record for following.
#include "operand.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "config.h"
#include "copy.h"
#include "error.h"
#include "extract.h"
#include "gettext.h"
#include "output.h"
#include "quotearg.h"
#include "system.h"

namespace {

// Opens OPERAND, standard input for "-"; -1 after a failure, reported,
// with its errno in *OPEN_ERRNO.
int open_operand(Run &run, char const *operand, bool is_stdin, int *open_errno)
{
  if (is_stdin) {
    run.have_read_stdin = true;
    return STDIN_FILENO;
  }
  int const fd = run.os->open(operand, O_RDONLY);
  if (fd == -1) {
    *open_errno = errno;
    error(0, *open_errno, _("cannot open %s for reading"),
          quote(display_name_of(operand)));
  }
  return fd;
}

// Keeps the last bytes of F's file before its read position, as the
// initial output wrote them, to tell a later rewrite from an append.
// False when they are no longer SHOWN, the last bytes written of it: the
// file was emptied and written again while it was read.
bool keep_last_bytes_shown(Run const &run, File_spec *f,
                           Last_bytes const *shown = nullptr)
{
  Reading const &r = *f->reading();
  size_t const n = r.read_pos < LAST_BYTES_KEPT
                     ? static_cast<size_t>(r.read_pos)
                     : LAST_BYTES_KEPT;
  char bytes[LAST_BYTES_KEPT];
  ssize_t const got =
    n == 0 ? 0
           : run.os->pread(r.fd, bytes, n, static_cast<off_t>(r.read_pos - n));
  bool const have = got == static_cast<ssize_t>(n);
  // Without them a rewrite is seen only as a shrinking.
  note_shown(f, bytes, have ? n : 0);
  if (shown == nullptr || !have)
    return true;
  size_t const k = shown->n < n ? shown->n : n;
  return memcmp(bytes + n - k, shown->bytes + shown->n - k, k) == 0;
}

// FD's file, DISPLAY_NAME, was emptied while its initial output was
// written: told as truncated, and sought to its start, since all it holds
// now may be new.
void start_over(Run const &run, int fd, char const *display_name)
{
  error(0, 0, _("%s: file truncated"), quote_unprintable(display_name));
  xlseek(run, fd, 0, SEEK_SET, display_name);
}

#if HAVE_SEEK_HOLE
// Whether FD's file holds no data from X to END, by the system's account
// of its holes.
bool no_data_between(Run const &run, int fd, uintmax_t x, uintmax_t end)
{
  off_t const data = run.os->lseek(fd, static_cast<off_t>(x), SEEK_DATA);
  return data < 0 ? errno == ENXIO : static_cast<uintmax_t>(data) >= end;
}
#endif

// Where the zero bytes that FD's regular file holds just before END start:
// END when the byte before it is no zero byte.  A hole that runs to END is
// found by seeking where the system tells holes; the zero bytes before it
// are read, backwards.  Moves the offset.
uintmax_t zeros_start(Run const &run, int fd, uintmax_t end)
{
  uintmax_t start = end;
#if HAVE_SEEK_HOLE
  if (end > 0 && no_data_between(run, fd, end - 1, end)) {
    // The first offset from which no data is left before END.
    uintmax_t lo = 0;
    uintmax_t hi = end - 1;
    while (lo < hi) {
      uintmax_t const mid = lo + (hi - lo) / 2;
      if (no_data_between(run, fd, mid, end))
        hi = mid;
      else
        lo = mid + 1;
    }
    start = lo;
  }
#endif
  char buf[READ_BUFSIZE];
  while (start > 0) {
    size_t const n = start < READ_BUFSIZE ? static_cast<size_t>(start)
                                          : READ_BUFSIZE;
    ssize_t const got =
      run.os->pread(fd, buf, n, static_cast<off_t>(start - n));
    if (got != static_cast<ssize_t>(n))
      break;
    size_t const data = without_trailing_zeros(buf, n);
    start -= n - data;
    if (data != 0)
      break;
  }
  return start;
}

// When F's file ends in zero bytes where the initial pass left it, such as
// space reserved ahead by its writer, following starts where they start,
// so that what is filled into them is shown (read_before_zeros); the last
// bytes kept are then those before them.
void follow_before_zeros(Run &run, File_spec *f, char const *display_name)
{
  Reading const &r = *f->reading();
  if (r.last.n == 0 || r.last.bytes[r.last.n - 1] != 0)
    return;
  uintmax_t const start = zeros_start(run, r.fd, r.read_pos);
  xlseek(run, r.fd, static_cast<off_t>(start), SEEK_SET, display_name);
  if (start == r.read_pos)
    return;
  read_before_zeros(f, start);
  keep_last_bytes_shown(run, f);
}

// The record of OPERAND, read from FD to READ_POS with the result OK of
// its initial output, whose last bytes written SHOWN holds, for the follow
// loop: given up when it cannot be followed, and waiting when anything
// failed (reported).
Initial_pass prepare_to_follow(Run &run, char const *operand, int fd,
                               bool is_stdin, uintmax_t read_pos, bool ok,
                               Last_bytes shown, Run_settings const &s)
{
  char const *const display_name = display_name_of(operand);
  struct stat stats;
  if (run.os->fstat(fd, &stats) < 0) {
    int const fstat_errno = errno;
    error(0, fstat_errno, _("error reading %s"), quote(display_name));
    close_fd(run, fd, display_name);
    return {false, wait_for_name(operand, fstat_errno, false)};
  }
  if (!followable_type(stats.st_mode)) {
    error(0, 0,
          _("%s: cannot follow end of this type of file; giving up on this "
            "name"),
          quote_unprintable(display_name));
    close_fd(run, fd, display_name);
    return {false, not_followed(operand)};
  }
  if (!ok) {
    // The initial read failed: the name is tried again as one that could
    // not be read.
    close_fd(run, fd, display_name);
    return {false, wait_for_name(operand, -1, false)};
  }

  // Whether the start lies past the end is told by where the initial
  // output stopped: what the read below finds beyond the status was
  // appended after it.
  uintmax_t const size = static_cast<uintmax_t>(stats.st_size);
  bool const shorter = S_ISREG(stats.st_mode) && size < read_pos;
  // Shorter than what was read: a start asked for past the end, or a
  // pseudo-file whose size says 0; else the file was truncated while the
  // initial output was written, and what it holds now may all be new.
  bool const start_asked_past_end = s.from_start && !s.count_lines
                                    && read_pos == s.count;
  bool const past_end = shorter && (size == 0 || start_asked_past_end);
  if (shorter && !past_end) {
    start_over(run, fd, display_name);
    read_pos = 0;
    shown.n = 0;
  }
  // What the status promises beyond the read position came while the
  // initial output was written (or the file is a pseudo-file that says a
  // page whatever it holds); it is read now, under this file's header,
  // since the status it is recorded with shows it as seen.
  if (S_ISREG(stats.st_mode) && (size > read_pos || read_pos == 0))
    read_pos += dump_remainder(run, display_name, fd, COPY_TO_EOF, &shown);
  Initial_pass p = {
    true, start_reading(operand, fd, read_pos, stats,
                        is_stdin ? Blocking::undetermined : Blocking::blocking,
                        past_end)};
  if (S_ISREG(stats.st_mode) && !past_end) {
    if (!keep_last_bytes_shown(run, &p.record, &shown)) {
      // Emptied and written again, to as much as was read, since it was
      // read.
      start_over(run, fd, display_name);
      restart_at(&p.record, 0);
      Last_bytes last = {};
      uintmax_t const n =
        dump_remainder(run, display_name, fd, COPY_TO_EOF, &last);
      note_read(&p.record, n, last);
    }
    follow_before_zeros(run, &p.record, display_name);
  }
  return p;
}

}  // namespace

Initial_pass rendle_file(Run &run, char const *operand, Run_settings const &s)
{
  bool const is_stdin = is_stdin_operand(operand);
  char const *const display_name = display_name_of(operand);
  int open_errno = 0;
  int const fd = open_operand(run, operand, is_stdin, &open_errno);
  if (fd == -1) {
    // The message told this failure, also to a --retry.
    return {false, s.forever ? wait_for_name(operand, open_errno,
                                             s.reopen_inaccessible_files)
                             : not_followed(operand)};
  }

  switch_output_to(run, operand, display_name, s);
  uintmax_t read_pos;
  // What the initial output shows last is what following holds the file
  // against.
  Last_bytes shown = {};
  bool ok =
    rendle(run, s, display_name, fd, &read_pos, s.forever ? &shown : nullptr);

  if (!s.forever) {
    if (!is_stdin && run.os->close(fd) != 0) {
      error(0, errno, _("error reading %s"), quote(display_name));
      ok = false;
    }
    return {ok, not_followed(operand)};
  }

  return prepare_to_follow(run, operand, fd, is_stdin, read_pos, ok, shown, s);
}
