// file_spec.cc: the per-operand record's helpers.
#include "file_spec.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "error.h"
#include "gettext.h"
#include "quotearg.h"

bool is_stdin_operand(File_spec const *f)
{
  return strcmp(f->operand, "-") == 0;
}

char const *display_name_of(File_spec const *f)
{
  return is_stdin_operand(f) ? _("standard input") : f->operand;
}

void record_open_fd(File_spec *f, int fd, off_t read_pos,
                    struct stat const *st, Blocking blocking)
{
  f->fd = fd;
  f->read_pos = read_pos;
  f->mtime = st->st_mtim;
  f->dev = st->st_dev;
  f->ino = st->st_ino;
  f->mode = st->st_mode;
  f->blocking = blocking;
  f->n_unchanged_stats = 0;
  f->ignore = false;
  f->seen_size = st->st_size;
  f->start_past_end = S_ISREG(st->st_mode) && st->st_size < read_pos;
  f->last.n = 0;
  f->pauses_at_change = 0;
}

void close_fd(int fd, char const *display_name)
{
  // Standard input is closed only by main, at the very end.
  if (fd != -1 && fd != STDIN_FILENO && close(fd) != 0)
    error(0, errno, _("closing %s (fd=%d)"), quote_unprintable(display_name),
          fd);
}

bool valid_file_spec(File_spec const *f)
{
  return (f->fd == -1) ^ (f->errnum == 0);
}

bool followable_type(mode_t mode)
{
  return S_ISREG(mode) || S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode);
}
