// follow.cc: the polling loop that writes what is appended to the
// operands.  Each pass gives every record a turn: decide_turn (classify.cc)
// says what to ask the system, look asks it, and once the turn is decided
// act carries it out in one go, in a fixed order: a message, the header,
// the read, the messages of a re-check, the closes and seeks, and last the
// record's transitions (operand_record.h).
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

// Answers the question T asks of the system in F's turn, in SEEN.
void look(Run &run, File_spec const &f, Turn const &t, Seen *seen)
{
  Reading const *const r = f.reading();
  switch (t.ask) {
  case Ask::nothing: return;
  case Ask::set_flag: {
    seen->flag_tried = true;
    int const old_flags = run.os->fcntl(r->fd, F_GETFL, 0);
    int const new_flags =
      old_flags | (t.flag == Blocking::non_blocking ? O_NONBLOCK : 0);
    if (old_flags < 0
        || (new_flags != old_flags
            && run.os->fcntl(r->fd, F_SETFL, new_flags) == -1)) {
      // Some files refuse the flag for this user; they are read a buffer
      // at a time instead, and the change is tried again on the next pass.
      if (S_ISREG(r->mode) && errno == EPERM)
        return;
      error(EXIT_FAILURE, errno, _("%s: cannot change nonblocking mode"),
            quote_unprintable(f.display_name()));
    }
    seen->flag_set = true;
    return;
  }
  case Ask::poll:
    seen->polled = true;
    seen->poll_errnum = run.os->fstat(r->fd, &seen->st) == 0 ? 0 : errno;
    return;
  case Ask::last_bytes:
    seen->last_bytes_read = true;
    seen->n_now = run.os->pread(r->fd, seen->now, r->last.n,
                                static_cast<off_t>(r->read_pos - r->last.n));
    return;
  case Ask::clock:
    seen->clock_read = true;
    seen->clock_ok = run.os->clock(&seen->clock) == 0;
    return;
  case Ask::reopen:
    // Standard input is never opened again: it is descriptor 0 throughout.
    // Every decision uses the status of the descriptor just opened, never
    // a second look-up of the name.
    seen->reopened = true;
    seen->new_fd =
      f.is_stdin()
        ? STDIN_FILENO
        : run.os->open(f.operand(),
                       O_RDONLY | (t.open_blocking ? 0 : O_NONBLOCK));
    seen->reopen_errnum = seen->new_fd == -1 ? errno : 0;
    if (seen->new_fd != -1 && run.os->fstat(seen->new_fd, &seen->new_st) < 0)
      seen->reopen_errnum = errno;
    return;
  case Ask::name_status: {
    seen->name_looked_at = true;
    struct stat st;
    seen->name_leads_elsewhere =
      run.os->stat(f.operand(), &st) == 0
      && (st.st_dev != r->id.dev || st.st_ino != r->id.ino);
    return;
  }
  case Ask::old_status: {
    seen->old_looked_at = true;
    struct stat st;
    seen->old_ok = run.os->fstat(r->fd, &st) == 0;
    seen->old_size = seen->old_ok ? st.st_size : -1;
    return;
  }
  }
}

// Writes the message WHAT of a turn about DISPLAY_NAME, with the error
// ERRNUM where it takes one.
void say(Say what, char const *display_name, int errnum)
{
  switch (what) {
  case Say::nothing: break;
  case Say::truncated:
    error(0, 0, _("%s: file truncated"), quote_unprintable(display_name));
    break;
  case Say::poll_failed:
  case Say::failed:
    error(0, errnum, "%s", quote_unprintable(display_name));
    break;
  case Say::became_inaccessible:
    error(0, errnum, _("%s has become inaccessible"), quote(display_name));
    break;
  case Say::not_followable:
    error(0, 0,
          _("%s has been replaced with an unrendleable file; giving up on "
            "this name"),
          quote(display_name));
    break;
  case Say::accessible:
    error(0, 0, _("%s has become accessible"), quote(display_name));
    break;
  case Say::appeared:
    error(0, 0, _("%s has appeared;  following end of new file"),
          quote(display_name));
    break;
  case Say::replaced:
    error(0, 0, _("%s has been replaced;  following end of new file"),
          quote(display_name));
    break;
  }
}

// What a record's turn came to, for the loop.
struct Outcome {
  uintmax_t n_read;  // news of this pass written
  bool waited;       // read by waiting in read()
  bool installed;    // a file to be read from the next pass on
  // The record keeps the loop going: it has a descriptor open, also one
  // set aside, or under --retry a missing name that may come back at any
  // time (a name given up never does).
  bool live;
};

// Carries out the turn T of F, decided on what was SEEN: the message, the
// read, the closes and seeks, then the record's transitions.  LOOP and S
// as the turn was decided.
Outcome act(Run &run, File_spec *f, Turn const &t, Seen const &seen,
            Loop_state const &loop, Run_settings const &s)
{
  char const *const name = f->display_name();
  Reading const *const r = f->reading();
  if (t.before != Say::nothing)
    say(t.before, name, t.errnum);
  if (t.await_input)
    await_input_watching_output(run, r->fd);
  if (t.switch_output)
    switch_output_to(run, f->operand(), name, s);
  uintmax_t n = 0;
  Last_bytes last;
  if (t.read != Read::nothing) {
    if (t.seek_old != -1)
      xlseek(run, r->fd, t.seek_old, SEEK_SET, name);
    if (t.restart)
      last.n = 0;
    else
      last = r->last;
    // The zero bytes the file ended in when following began were shown,
    // or lay before the start: only what is filled into them is new.
    uintmax_t const shown = !t.restart && r->initial_zeros_end > t.read_from
                              ? r->initial_zeros_end - t.read_from
                              : 0;
    if (t.read != Read::regular)
      n = dump_remainder(
        run, name, r->fd,
        t.read == Read::a_buffer ? COPY_A_BUFFER : COPY_TO_EOF, &last);
    else
      n = copy_file_on(run, name, r->fd, t.read_from, t.size, shown, &last);
  }
  if (t.after != Say::nothing)
    say(t.after, name, t.errnum);
  if (t.close_new)
    close_fd(run, seen.new_fd, name);
  if (t.close_old)
    close_fd(run, r->fd, name);
  if (t.drop_old)
    run.os->close(r->fd);
  if (t.seek_new != -1)
    xlseek(run, seen.new_fd, t.seek_new, SEEK_SET, name);

  if (t.note_blocking)
    note_blocking(f, t.flag);
  if (t.count_idle)
    note_unchanged(f);
  if (t.idle_from_now)
    note_idle_since(f, seen.clock);
  if (t.note_change)
    note_change(f, seen.st, loop.n_pauses);
  if (t.restart)
    restart_at(f, t.read_from);
  if (t.read != Read::nothing)
    note_read(f, n, last);
  switch (t.then) {
  case Then::stays: break;
  case Then::lose_file: lose_file(f, t.errnum, t.told); break;
  case Then::give_up: give_up(f); break;
  case Then::resume_reading: resume_reading(f, seen.new_fd); break;
  case Then::install_file:
    install_file(f, seen.new_fd, seen.new_st, t.new_blocking, loop.n_pauses);
    break;
  }
  if (t.restart_idle && f->state() == Operand_state::reading)
    restart_idle_count(f);
  return {t.counts ? n : 0, t.waits, t.then == Then::install_file, false};
}

// One record's turn in a pass of the loop: decided, one question to the
// system at a time, then acted on.
Outcome follow_one(Run &run, File_spec *f, Loop_state const &loop,
                   Run_settings const &s)
{
  Seen seen;
  Turn t;
  Outcome o = {0, false, false, false};
  for (;;) {
    decide_turn(*f, seen, loop, s, &t);
    if (t.ask != Ask::nothing) {
      look(run, *f, t, &seen);
      continue;
    }
    Outcome const done = act(run, f, t, seen, loop, s);
    o = {o.n_read + done.n_read, o.waited || done.waited,
         o.installed || done.installed, false};
    if (!t.again) {
      o.live = f->descriptor() != -1
               || (s.reopen_inaccessible_files
                   && f->state() == Operand_state::waiting);
      return o;
    }
    // The old descriptor was given up for the open: it is made again.
    seen = Seen{};
    seen.let_go = true;
  }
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
  Loop_state loop = {.may_block = s.pid == 0
                                  && s.follow_mode == Follow_mode::descriptor
                                  && n_files == 1,
                     .n_pauses = 0,
                     .writer_ended = false};
  bool writer_is_dead = false;

  for (;;) {
    bool any_input = false;
    // A blocking read must not wait on one file while others have data.
    bool waited_in_read = false;
    // A re-check of this pass installed a file, which the next pass reads.
    bool installed = false;
    bool any_live_files = false;
    for (size_t i = 0; i < n_files; i++) {
      Outcome const o = follow_one(run, &f[i], loop, s);
      any_input = any_input || o.n_read != 0;
      waited_in_read = waited_in_read || o.waited;
      installed = installed || o.installed;
      any_live_files = any_live_files || o.live;
    }

    if (!any_live_files) {
      error(0, 0, "%s", _("no files remaining"));
      return;
    }

    if (!any_input || waited_in_read)
      flush_output(run);

    if (!any_input) {
      // One more pass after the writer died catches its last words, and
      // one more after that reads a file that a re-check has just found.
      if (writer_is_dead && !installed)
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
