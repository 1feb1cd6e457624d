// output.cc: standard output's buffer, its writes and the header rule.  The
// header decision is run state kept here alone, so that no data can come
// under another file's header.
#include "output.h"

#include <algorithm>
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
#include "system.h"

namespace {

// Whether standard output has a reader that can go away, once known.
enum class Reader { unknown, none, present };

// Standard output's run state, kept here alone.
struct Output_state {
  // Large writes when nobody watches the output as it comes; a terminal
  // keeps the stream's own line buffering.
  char buffer[128 * 1024];
  // What a copy gathers before it writes: a terminal is given each read as
  // it comes.
  size_t chunk_size = 1024;
  // The header rule: whether a header was written yet, and the operand
  // whose header was written last, or none yet.
  bool first_file = true;
  char const *last_shown = nullptr;
  // A plain member rather than a function-local static: the guard of the
  // latter would tie the program to the C++ runtime's shared library,
  // whose loading would double the cost of a short run.
  Reader reader = Reader::unknown;
};
Output_state output;

// The header line naming a file, after an empty line unless it is the
// first of the run.
void write_header(char const *display_name)
{
  printf("%s==> %s <==\n", output.first_file ? "" : "\n", display_name);
  output.first_file = false;
}

// Only pipes, FIFOs and sockets have a reader that can go away; a
// terminal, a file or a device keeps taking what is written.
bool output_has_reader()
{
  if (output.reader == Reader::unknown) {
    struct stat st;
    bool const has = os->fstat(STDOUT_FILENO, &st) == 0
                     && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    output.reader = has ? Reader::present : Reader::none;
  }
  return output.reader == Reader::present;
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
  if (!isatty(STDOUT_FILENO)) {
    setvbuf(stdout, output.buffer, _IOFBF, sizeof output.buffer);
    output.chunk_size = sizeof output.buffer;
  }
}

size_t output_chunk()
{
  return output.chunk_size;
}

void xwrite_stdout(char const *buffer, size_t n_bytes)
{
  // A short write that stored something is left to the exit-time check.
  if (n_bytes > 0 && fwrite(buffer, 1, n_bytes, stdout) == 0)
    error(EXIT_FAILURE, errno, "%s", _("write error"));
}

void write_chunk_stdout(char const *buffer, size_t n_bytes)
{
  // What the stream holds goes first; should that fail, the stream tells.
  if (fflush(stdout) == 0) {
    while (n_bytes > 0) {
      ssize_t const n = os->write(STDOUT_FILENO, buffer, n_bytes);
      if (n <= 0) {
        if (n < 0 && errno == EINTR)
          continue;
        break;
      }
      buffer += n;
      n_bytes -= static_cast<size_t>(n);
    }
  }
  if (n_bytes == 0)
    return;
  // A write that failed is made again through the stream, a piece at a
  // time as any copy writes, and the stream handed on: it then fails as it
  // would have, and keeps the failure for the exit-time check.
  for (size_t done = 0; done < n_bytes; done += 1024)
    xwrite_stdout(buffer + done, std::min<size_t>(1024, n_bytes - done));
  flush_output();
}

void switch_output_to(char const *operand, char const *header_name,
                      Run_settings const &s)
{
  if (operand != output.last_shown) {
    if (s.print_headers)
      write_header(header_name);
    output.last_shown = operand;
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
    return os->sleep(seconds);
  struct timespec const interval = dtotimespec(seconds);
  for (;;) {
    // No event is asked for: a pipe reports only the loss of its reader
    // (an error), a socket that of its peer (a hang-up).
    struct pollfd out = {STDOUT_FILENO, 0, 0};
    struct timespec left = interval;
    int const n = os->timed_poll(&out, 1, &left);
    if (n == 0)
      return 0;
    if (n > 0) {
      if (out.revents & (POLLERR | POLLHUP))
        end_as_broken_pipe();
      return os->sleep(seconds);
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
  while (os->timed_poll(fds, 2, nullptr) < 0 && errno == EINTR)
    continue;
  if (fds[1].revents & (POLLERR | POLLHUP))
    end_as_broken_pipe();
}
