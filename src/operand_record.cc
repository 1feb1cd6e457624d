// operand_record.cc: the per-operand record's helpers and its transitions.
#include "operand_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gettext.h"
#include "stat-time.h"

namespace {

// A transition asked of a record in a state it does not start from is a
// fault of this program: the builds that keep their checks end at once.
// Release builds leave the check out.
#if RENDLE_CHECK_TRANSITIONS
[[noreturn]] void wrong_state(char const *transition, Operand_state state)
{
  fprintf(stderr, "rendle: internal error: %s from state %d\n", transition,
          static_cast<int>(state));
  abort();
}
#define REQUIRE(f, condition, transition)                                     \
  ((condition) ? void(0) : wrong_state(transition, (f)->state()))
#else
#define REQUIRE(f, condition, transition) ((void)0)
#endif

// Reading FD at READ_POS, as of the status ST, nothing of it idle yet.
Reading reading_from(int fd, uintmax_t read_pos, struct stat const &st,
                     Blocking blocking, bool past_end)
{
  Reading r{};
  r.fd = fd;
  r.read_pos = read_pos;
  r.mtime = stat_mtime(st);
  r.mode = st.st_mode;
  r.id = {st.st_dev, st.st_ino};
  r.blocking = blocking;
  r.seen_size = st.st_size;
  r.start_past_end = past_end;
  return r;
}

// Read by REQUIRE alone, which a Release build leaves out.
[[maybe_unused]] bool reading_or_waiting(File_spec const *f)
{
  return f->state() == Operand_state::reading
         || f->state() == Operand_state::waiting;
}

// The identity of the file F followed last.
File_identity identity_of(File_spec const *f)
{
  if (Reading const *r = f->reading())
    return r->id;
  if (Waiting const *w = f->waiting())
    return w->id;
  return {0, 0};
}

}  // namespace

bool is_stdin_operand(char const *operand)
{
  return strcmp(operand, "-") == 0;
}

char const *display_name_of(char const *operand)
{
  return is_stdin_operand(operand) ? _("standard input") : operand;
}

bool followable_type(mode_t mode)
{
  return S_ISREG(mode) || S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode);
}

int File_spec::descriptor() const
{
  if (Reading const *r = reading())
    return r->fd;
  if (Set_aside const *a = std::get_if<Set_aside>(&state_))
    return a->fd;
  return -1;
}

Reading &File_spec::reading_of(File_spec *f, char const *transition)
{
  REQUIRE(f, f->state() == Operand_state::reading, transition);
  (void)transition;
  return *std::get_if<Reading>(&f->state_);
}

File_spec start_reading(char const *operand, int fd, uintmax_t read_pos,
                        struct stat const &st, Blocking blocking,
                        bool past_end)
{
  return File_spec(operand,
                   reading_from(fd, read_pos, st, blocking, past_end));
}

File_spec wait_for_name(char const *operand, int errnum, bool told)
{
  return File_spec(operand, Waiting{errnum, told, {0, 0}});
}

File_spec not_followed(char const *operand)
{
  return File_spec(operand, Given_up{});
}

void install_file(File_spec *f, int fd, struct stat const &st,
                  Blocking blocking, uintmax_t n_pauses)
{
  REQUIRE(f, reading_or_waiting(f), "install_file");
  Reading r = reading_from(fd, 0, st, blocking, false);
  // A name is not checked again before a pause has come since.
  r.pauses_at_change = n_pauses;
  // Its first poll is a change, whatever its size says.
  r.seen_size = -1;
  f->state_ = r;
}

void resume_reading(File_spec *f, int fd)
{
  File_spec::reading_of(f, "resume_reading").fd = fd;
}

void lose_file(File_spec *f, int errnum, bool told)
{
  REQUIRE(f, reading_or_waiting(f), "lose_file");
  f->state_ = Waiting{errnum, told, identity_of(f)};
}

void give_up(File_spec *f)
{
  REQUIRE(f, reading_or_waiting(f), "give_up");
  f->state_ = Given_up{};
}

void set_aside(File_spec *f)
{
  f->state_ = Set_aside{File_spec::reading_of(f, "set_aside").fd};
}

void note_blocking(File_spec *f, Blocking blocking)
{
  File_spec::reading_of(f, "note_blocking").blocking = blocking;
}

void note_change(File_spec *f, struct stat const &st, uintmax_t n_pauses)
{
  Reading &r = File_spec::reading_of(f, "note_change");
  r.mtime = stat_mtime(st);
  r.mode = st.st_mode;
  r.seen_size = st.st_size;
  r.start_past_end = false;
  r.n_unchanged_stats = 0;
  r.pauses_at_change = n_pauses;
}

void note_unchanged(File_spec *f)
{
  File_spec::reading_of(f, "note_unchanged").n_unchanged_stats++;
}

void restart_idle_count(File_spec *f)
{
  File_spec::reading_of(f, "restart_idle_count").n_unchanged_stats = 0;
}

void note_idle_since(File_spec *f, struct timespec now)
{
  File_spec::reading_of(f, "note_idle_since").idle_since = now;
}

void restart_at(File_spec *f, uintmax_t pos)
{
  Reading &r = File_spec::reading_of(f, "restart_at");
  r.read_pos = pos;
  r.last.n = 0;
  // What the initial pass showed is no longer there.
  r.initial_zeros_end = 0;
}

void read_before_zeros(File_spec *f, uintmax_t run_start)
{
  Reading &r = File_spec::reading_of(f, "read_before_zeros");
  r.initial_zeros_end = r.read_pos;
  r.read_pos = run_start;
}

void note_read(File_spec *f, uintmax_t n, Last_bytes const &last)
{
  Reading &r = File_spec::reading_of(f, "note_read");
  r.read_pos += n;
  r.last = last;
}

void note_shown(File_spec *f, char const *p, size_t n)
{
  Reading &r = File_spec::reading_of(f, "note_shown");
  r.last.n = 0;
  keep_last_bytes(&r.last, p, n);
}
