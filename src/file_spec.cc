// file_spec.cc: the per-operand record's helpers and its transitions.
#include "file_spec.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "error.h"
#include "gettext.h"
#include "quotearg.h"
#include "stat-time.h"
#include "system.h"

bool is_stdin_operand(File_spec const *f)
{
  // The whole operand must be "-": "./-" is an ordinary file of that name.
  return strcmp(f->operand, "-") == 0;
}

char const *display_name_of(File_spec const *f)
{
  return is_stdin_operand(f) ? _("standard input") : f->operand;
}

void close_fd(int fd, char const *display_name)
{
  // Standard input is closed only by main, at the very end.
  if (fd != -1 && fd != STDIN_FILENO && os->close(fd) != 0)
    error(0, errno, _("closing %s (fd=%d)"), quote_unprintable(display_name),
          fd);
}

bool followable_type(mode_t mode)
{
  return S_ISREG(mode) || S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode);
}

// Overwrites the old descriptor without closing it, so the caller closes that first.
// open_failure_told and idle_since keep their values.
void start_reading(File_spec *f, int fd, uintmax_t read_pos,
                   struct stat const &st, Blocking blocking, bool past_end)
{
  f->state = Operand_state::reading;
  f->fd = fd;
  f->errnum = 0;
  f->read_pos = read_pos;
  f->mtime = stat_mtime(st);
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  f->mode = st.st_mode;
  f->blocking = blocking;
  f->n_unchanged_stats = 0;
  f->seen_size = st.st_size;
  f->start_past_end = past_end;
  // A zero count is enough to drop the bytes kept from an earlier file.
  f->last.n = 0;
  f->pauses_at_change = 0;
}

void install_file(File_spec *f, int fd, struct stat const &st,
                  Blocking blocking, uintmax_t n_pauses)
{
  // Must come before the two assignments below, since it sets both of those fields itself.
  start_reading(f, fd, 0, st, blocking, false);
  // A name is not checked again before a pause has come since.
  f->pauses_at_change = n_pauses;
  // Its first poll is a change, whatever its size says.
  f->seen_size = -1;
}

// Position, identity, last status and kept bytes are untouched, so polling compares against what
// was known before the descriptor was lost.
void resume_reading(File_spec *f, int fd)
{
  f->state = Operand_state::reading;
  f->fd = fd;
  f->errnum = 0;
}

void wait_for_name(File_spec *f, int errnum)
{
  f->state = Operand_state::waiting;
  f->fd = -1;
  f->errnum = errnum;
  f->dev = 0;
  f->ino = 0;
}

// Unlike wait_for_name, keeps the device and inode, along with the read position that
// resume_reading relies on.
void lose_file(File_spec *f, int errnum)
{
  f->state = Operand_state::waiting;
  f->fd = -1;
  f->errnum = errnum;
}

void give_up(File_spec *f)
{
  f->state = Operand_state::given_up;
  f->fd = -1;
  f->errnum = -1;
}

void set_aside(File_spec *f)
{
  // The descriptor stays in the record, as the input is still open.
  f->state = Operand_state::set_aside;
}

void note_open_told(File_spec *f, bool told)
{
  f->open_failure_told = told;
}

void note_readable(File_spec *f)
{
  f->errnum = 0;
}

void note_blocking(File_spec *f, Blocking blocking)
{
  f->blocking = blocking;
}

void note_change(File_spec *f, struct stat const &st, uintmax_t n_pauses)
{
  f->mtime = stat_mtime(st);
  f->mode = st.st_mode;
  f->seen_size = st.st_size;
  // The allowance covers one change only, so a caller that needs the flag must test it before this
  // call.
  f->start_past_end = false;
  f->n_unchanged_stats = 0;
  f->pauses_at_change = n_pauses;
}

uintmax_t note_unchanged(File_spec *f)
{
  // Post-increment: the first unchanged poll returns 0, the third 2.
  return f->n_unchanged_stats++;
}

void restart_idle_count(File_spec *f)
{
  f->n_unchanged_stats = 0;
}

void note_idle_since(File_spec *f, struct timespec now)
{
  f->idle_since = now;
}

void restart_at(File_spec *f, uintmax_t pos)
{
  f->read_pos = pos;
  f->last.n = 0;
}

uintmax_t read_on(File_spec *f, char const *display_name, uintmax_t limit,
                  uintmax_t *held_zeros)
{
  uintmax_t const n =
    dump_remainder(display_name, f->fd, limit, &f->last, held_zeros);
  // Nothing here seeks, so the descriptor must already stand at read_pos; from 100, a copy of 50
  // gives 150.
  f->read_pos += n;
  return n;
}

void note_shown(File_spec *f, char const *p, size_t n)
{
  // Emptied first so that P's bytes replace the old ones instead of extending them.
  f->last.n = 0;
  keep_last_bytes(&f->last, p, n);
}
