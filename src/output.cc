// output.cc: standard output's buffer, its writes and the header rule.  The
// header decision is run state kept here alone, so that no data can come
// under another file's header.
#include "output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dtotimespec.h"
#include "error.h"
#include "gettext.h"
#include "timed-poll.h"
#include "xnanosleep.h"

namespace {

// Large writes when nobody watches the output as it comes; a terminal keeps
// the stream's own line buffering.
char stdout_buffer[128 * 1024];

// What the header rule has done so far in this run.
struct Header_state {
  bool first_file = true;
  // The record whose header was written last, or none yet.
  File_spec const *last_shown = nullptr;
};
Header_state header_state;

// The header line naming a file, after an empty line unless it is the
// first of the run.
void write_header(char const *display_name)
{
  printf("%s==> %s <==\n", header_state.first_file ? "" : "\n", display_name);
  header_state.first_file = false;
}

// Whether standard output has a reader that can go away, once known.  A
// plain variable rather than a function-local static: the guard of the
// latter would tie the program to the C++ runtime's shared library, whose
// loading would double the cost of a short run.
enum class Reader { unknown, none, present };
Reader output_reader = Reader::unknown;

// Only pipes, FIFOs and sockets have a reader that can go away; a
// terminal, a file or a device keeps taking what is written.
bool output_has_reader()
{
  if (output_reader == Reader::unknown) {
    struct stat st;
    bool const has = fstat(STDOUT_FILENO, &st) == 0
                     && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    output_reader = has ? Reader::present : Reader::none;
  }
  return output_reader == Reader::present;
}

// What a write to a pipe without a reader does: the signal first, and the
// failure where the signal is ignored or blocked.
void end_as_broken_pipe()
{
  raise(SIGPIPE);
  error(EXIT_FAILURE, EPIPE, "%s", _("write error"));
}

}  // namespace

void setup_output()
{
  if (!isatty(STDOUT_FILENO))
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
}

void xwrite_stdout(char const *buffer, size_t n_bytes)
{
  // A short write that stored something is left to the exit-time check.
  if (n_bytes > 0 && fwrite(buffer, 1, n_bytes, stdout) == 0)
    error(EXIT_FAILURE, errno, "%s", _("write error"));
}

void switch_output_to(File_spec const *f, Run_settings const &s)
{
  if (f != header_state.last_shown) {
    if (s.print_headers)
      write_header(display_name_of(f));
    header_state.last_shown = f;
  }
}

void flush_output()
{
  if (fflush(stdout) != 0)
    error(EXIT_FAILURE, errno, "%s", _("write error"));
}

int pause_watching_output(double seconds)
{
  if (!output_has_reader())
    return xnanosleep(seconds);
  struct timespec const interval = dtotimespec(seconds);
  for (;;) {
    // No event is asked for: a pipe reports only the loss of its reader
    // (an error), a socket that of its peer (a hang-up).
    struct pollfd out = {STDOUT_FILENO, 0, 0};
    struct timespec left = interval;
    int const n = timed_poll(&out, 1, &left);
    if (n == 0)
      return 0;
    if (n > 0) {
      if (out.revents & (POLLERR | POLLHUP))
        end_as_broken_pipe();
      return xnanosleep(seconds);
    }
    // An interruption starts the whole interval again.
    if (errno != EINTR)
      return -1;
  }
}

void await_input_watching_output(int fd)
{
  if (!output_has_reader())
    return;
  struct pollfd fds[2] = {{fd, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
  // Any other failure is left to the read.
  while (poll(fds, 2, -1) < 0 && errno == EINTR)
    continue;
  if (fds[1].revents & (POLLERR | POLLHUP))
    end_as_broken_pipe();
}
