// output.cc: standard output's buffer, its writes through the system seam,
// its closing at exit and the header rule.  The header decision is run
// state kept here alone, so that no data can come under another file's
// header.
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "close-stream.h"
#include "dtotimespec.h"
#include "error.h"
#include "gettext.h"
#include "memrchr.h"
#include "system.h"

namespace {

// Whether standard output has a reader that can go away, once known.
enum class Reader { unknown, none, present };

// A terminal's buffer: a line at a time is what it is given anyway.
constexpr size_t terminal_buffer = 1024;

// Standard output's run state, kept here alone: its buffer, what the
// buffer holds, and whether a write to it has failed.
struct Output_state {
  // Large writes when nobody watches the output as it comes; a terminal is
  // given each line as it is completed.
  char buffer[128 * 1024];
  size_t capacity = sizeof buffer;
  size_t used = 0;
  bool line_buffered = false;
  // A write failed: the loss is told at exit, with no cause known by then.
  bool failed = false;
  // Closed at exit: a diagnostic after that has nothing to flush.
  bool closed = false;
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

// Hands N bytes at P to the system, as many calls as it takes; the count
// handed on.  A failure marks the stream failed, with errno set.
size_t write_through(char const *p, size_t n)
{
  size_t done = 0;
  while (done < n) {
    ssize_t const k = os->write(STDOUT_FILENO, p + done, n - done);
    if (k < 0) {
      if (errno == EINTR)
        continue;
      output.failed = true;
      break;
    }
    done += static_cast<size_t>(k);
  }
  return done;
}

// Writes what the buffer holds.  What a failed write did not take is
// dropped, as it could only fail again.
bool empty_buffer()
{
  size_t const n = output.used;
  output.used = 0;
  return write_through(output.buffer, n) == n;
}

// Stores N bytes of P, writing the buffer out as it fills, and on a
// terminal whenever a line is completed.  Returns the count stored; 0 when
// nothing could be, with errno set.
size_t put(char const *p, size_t n)
{
  size_t const space = output.capacity - output.used;
  size_t count = std::min(n, space);
  bool must_flush = false;
  if (output.line_buffered && n <= space) {
    if (auto nl = static_cast<char const *>(find_last_byte(p, '\n', n))) {
      count = static_cast<size_t>(nl - p) + 1;
      must_flush = true;
    }
  }
  memcpy(output.buffer + output.used, p, count);
  output.used += count;
  size_t to_do = n - count;
  if (to_do == 0 && !must_flush)
    return n;
  // A piece that fitted is stored, whatever became of the flush.
  if (!empty_buffer())
    return to_do == 0 ? n : n - to_do;
  // Whole buffers go straight out; the rest waits in the buffer.
  size_t const direct = to_do - to_do % output.capacity;
  if (direct > 0) {
    size_t const k = write_through(p + count, direct);
    to_do -= k;
    if (k < direct)
      return n - to_do;
  }
  memcpy(output.buffer, p + n - to_do, to_do);
  output.used = to_do;
  return n;
}

// A diagnostic comes after all output written before it; a failure to
// flush is the exit-time check's to tell.
void flush_before_diagnostic()
{
  // Once standard output is closed, flushing it would only fail again.
  if (!output.closed && os->fcntl(STDOUT_FILENO, F_GETFL, 0) >= 0)
    empty_buffer();
}

void put_text(char const *text)
{
  put(text, strlen(text));
}

// The header line naming a file, after an empty line unless it is the
// first of the run.
void write_header(char const *display_name)
{
  put_text(output.first_file ? "==> " : "\n==> ");
  put_text(display_name);
  put_text(" <==\n");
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
  os->raise(SIGPIPE);
  error(EXIT_FAILURE, EPIPE, "%s", _("write error"));
}

}  // namespace

void setup_output()
{
  flush_stdout_before_error = flush_before_diagnostic;
  if (os->is_terminal(STDOUT_FILENO)) {
    output.line_buffered = true;
    output.capacity = terminal_buffer;
  } else {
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
  if (n_bytes > 0 && put(buffer, n_bytes) == 0)
    error(EXIT_FAILURE, errno, "%s", _("write error"));
}

void write_chunk_stdout(char const *buffer, size_t n_bytes)
{
  // What the buffer holds goes first; should that fail, the buffer tells.
  if (empty_buffer()) {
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
  // A write that failed is made again through the buffer, a piece at a
  // time as any copy writes, and the buffer handed on: it then fails as it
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
  if (!empty_buffer())
    error(EXIT_FAILURE, errno, "%s", _("write error"));
}

int close_output()
{
  bool const prev_fail = output.failed;
  bool const some_pending = output.used > 0;
  errno = 0;
  empty_buffer();
  // Where telling meant writing, that write's failure is the loss, and its
  // cause the one to report.
  int const flush_errno = prev_fail ? 0 : errno;
  output.closed = true;
  bool const close_fail = os->close(STDOUT_FILENO) != 0;
  // EBADF with nothing pending means the descriptor was never open and
  // nothing was lost.
  if (output.failed || (close_fail && (some_pending || errno != EBADF))) {
    if (!close_fail)
      errno = flush_errno;
    return -1;
  }
  return 0;
}

void close_stdout()
{
  if (close_output() != 0) {
    error(0, errno, "%s", _("write error"));
    _exit(EXIT_FAILURE);
  }
  if (close_stream(stderr) != 0)
    _exit(EXIT_FAILURE);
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
