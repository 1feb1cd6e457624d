// rendle.cc: the run settings, and the per-operand driver that opens an
// operand, writes its header and initial output, and prepares it for
// following; with the small services shared with extraction and following.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "error.h"
#include "gettext.h"
#include "open-safer.h"
#include "quotearg.h"
#include "rendle.h"

bool count_lines;
bool from_start;
bool forever;
Follow_mode follow_mode = Follow_descriptor;
bool reopen_inaccessible_files;
bool presume_input_pipe;
pid_t pid;
uintmax_t max_n_unchanged_stats_between_opens = 5;
bool print_headers;
bool have_read_stdin;

static bool first_file = true;
// The record whose header was written last, or none yet.
static File_spec const *last_shown;

char const *pretty_name(File_spec const *f)
{
  return strcmp(f->name, "-") == 0 ? _("standard input") : f->name;
}

void xwrite_stdout(char const *buffer, size_t n_bytes)
{
  // A short write that stored something is left to the exit-time check.
  if (n_bytes > 0 && fwrite(buffer, 1, n_bytes, stdout) == 0)
    error(EXIT_FAILURE, errno, "%s", _("write error"));
}

void write_header(char const *pretty_filename)
{
  printf("%s==> %s <==\n", first_file ? "" : "\n", pretty_filename);
  first_file = false;
}

void switch_output_to(File_spec const *f)
{
  if (f != last_shown) {
    if (print_headers)
      write_header(pretty_name(f));
    last_shown = f;
  }
}

void record_open_fd(File_spec *f, int fd, off_t size, struct stat const *st,
                    int blocking)
{
  f->fd = fd;
  f->size = size;
  f->mtime = st->st_mtim;
  f->dev = st->st_dev;
  f->ino = st->st_ino;
  f->mode = st->st_mode;
  f->blocking = blocking;
  f->n_unchanged_stats = 0;
  f->ignore = false;
  f->seen_size = st->st_size;
  f->start_past_end = S_ISREG(st->st_mode) && st->st_size < size;
}

void close_fd(int fd, char const *filename)
{
  // Standard input is closed only by main, at the very end.
  if (fd != -1 && fd != STDIN_FILENO && close(fd) != 0)
    error(0, errno, _("closing %s (fd=%d)"), quote_unprintable(filename), fd);
}

bool valid_file_spec(File_spec const *f)
{
  return (f->fd == -1) ^ (f->errnum == 0);
}

bool followable_type(mode_t mode)
{
  return S_ISREG(mode) || S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode);
}

bool rendle_file(File_spec *f, uintmax_t n_units)
{
  bool const is_stdin = strcmp(f->name, "-") == 0;
  int fd;
  if (is_stdin) {
    have_read_stdin = true;
    fd = STDIN_FILENO;
  } else {
    fd = open_safer(f->name, O_RDONLY);
  }

  f->rendleable = !(reopen_inaccessible_files && fd == -1);

  if (fd == -1) {
    int const open_errno = errno;
    if (forever) {
      f->fd = -1;
      f->errnum = open_errno;
      f->ignore = false;
      f->ino = 0;
      f->dev = 0;
    }
    error(0, open_errno, _("cannot open %s for reading"),
          quote(pretty_name(f)));
    return false;
  }

  switch_output_to(f);
  uintmax_t read_pos;
  bool ok = rendle(pretty_name(f), fd, n_units, &read_pos);

  if (!forever) {
    if (!is_stdin && close(fd) != 0) {
      error(0, errno, _("error reading %s"), quote(pretty_name(f)));
      ok = false;
    }
    return ok;
  }

  f->errnum = ok ? 0 : -1;
  struct stat stats;
  if (fstat(fd, &stats) < 0) {
    ok = false;
    f->errnum = errno;
    error(0, errno, _("error reading %s"), quote(pretty_name(f)));
  } else if (!followable_type(stats.st_mode)) {
    error(0, 0,
          _("%s: cannot follow end of this type of file; giving up on this "
            "name"),
          quote_unprintable(pretty_name(f)));
    ok = false;
    f->errnum = -1;
    f->ignore = true;
  }

  if (!ok) {
    close_fd(fd, pretty_name(f));
    f->fd = -1;
  } else {
    // What the status promises beyond the read position came while the
    // initial output was written (or the file is a pseudo-file that says a
    // page whatever it holds); it is read now, under this file's header,
    // since the status it is recorded with shows it as seen.
    // Whatever that read finds beyond the status was appended after it, so
    // the start is past the end only when nothing needed reading here.
    bool drained = false;
    if (S_ISREG(stats.st_mode) && stats.st_size > static_cast<off_t>(read_pos)) {
      read_pos += dump_remainder(pretty_name(f), fd, COPY_TO_EOF);
      drained = true;
    }
    record_open_fd(f, fd, static_cast<off_t>(read_pos), &stats,
                   is_stdin ? -1 : 1);
    if (drained)
      f->start_past_end = false;
    f->remote = false;
  }
  return ok;
}
