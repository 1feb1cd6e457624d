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
#include "run_record.h"
#include "system.h"

// The one way into the fields of a run's output state.
struct Output_access {
  static Output_state::Fields &of(Run &run)
  {
    return run.out.f_;
  }
  static Output_state::Fields const &of(Run const &run)
  {
    return run.out.f_;
  }
  using Reader = Output_state::Reader;
};

namespace {

using Reader = Output_access::Reader;

// A terminal's buffer: a line at a time is what it is given anyway.
constexpr size_t terminal_buffer = 1024;

// The run whose standard output the hooks that take no argument reach:
// the flush before a diagnostic and the exit-time close.
Run *hooked_run = nullptr;

// Hands N bytes at P to the system, as many calls as it takes; the count
// handed on.  A failure marks the stream failed, with errno set.
size_t write_through(Run &run, char const *p, size_t n)
{
  auto &o = Output_access::of(run);
  size_t done = 0;
  while (done < n) {
    ssize_t const k = run.os->write(STDOUT_FILENO, p + done, n - done);
    if (k < 0) {
      if (errno == EINTR)
        continue;
      o.failed = true;
      break;
    }
    done += static_cast<size_t>(k);
  }
  return done;
}

// Writes what the buffer holds.  What a failed write did not take is
// dropped, as it could only fail again.
bool empty_buffer(Run &run)
{
  auto &o = Output_access::of(run);
  size_t const n = o.used;
  o.used = 0;
  return write_through(run, o.buffer, n) == n;
}

// Stores N bytes of P, writing the buffer out as it fills, and on a
// terminal whenever a line is completed.  Returns the count stored; 0 when
// nothing could be, with errno set.
size_t put(Run &run, char const *p, size_t n)
{
  auto &o = Output_access::of(run);
  size_t const space = o.capacity - o.used;
  size_t count = std::min(n, space);
  bool must_flush = false;
  if (o.line_buffered && n <= space) {
    if (auto nl = static_cast<char const *>(find_last_byte(p, '\n', n))) {
      count = static_cast<size_t>(nl - p) + 1;
      must_flush = true;
    }
  }
  memcpy(o.buffer + o.used, p, count);
  o.used += count;
  size_t to_do = n - count;
  if (to_do == 0 && !must_flush)
    return n;
  // A piece that fitted is stored, whatever became of the flush.
  if (!empty_buffer(run))
    return to_do == 0 ? n : n - to_do;
  // Whole buffers go straight out; the rest waits in the buffer.
  size_t const direct = to_do - to_do % o.capacity;
  if (direct > 0) {
    size_t const k = write_through(run, p + count, direct);
    to_do -= k;
    if (k < direct)
      return n - to_do;
  }
  memcpy(o.buffer, p + n - to_do, to_do);
  o.used = to_do;
  return n;
}

// A diagnostic comes after all output written before it; a failure to
// flush is the exit-time check's to tell.
void flush_before_diagnostic()
{
  if (hooked_run == nullptr)
    return;
  Run &run = *hooked_run;
  auto &o = Output_access::of(run);
  // Once standard output is closed, flushing it would only fail again.
  if (!o.closed && run.os->fcntl(STDOUT_FILENO, F_GETFL, 0) >= 0)
    empty_buffer(run);
}

void put_text(Run &run, char const *text)
{
  put(run, text, strlen(text));
}

// The header line naming a file, after an empty line unless it is the
// first of the run.
void write_header(Run &run, char const *display_name)
{
  auto &o = Output_access::of(run);
  put_text(run, o.first_file ? "==> " : "\n==> ");
  put_text(run, display_name);
  put_text(run, " <==\n");
  o.first_file = false;
}

// Only pipes, FIFOs and sockets have a reader that can go away; a
// terminal, a file or a device keeps taking what is written.
bool output_has_reader(Run &run)
{
  auto &o = Output_access::of(run);
  if (o.reader == Reader::unknown) {
    struct stat st;
    bool const has = run.os->fstat(STDOUT_FILENO, &st) == 0
                     && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    o.reader = has ? Reader::present : Reader::none;
  }
  return o.reader == Reader::present;
}

// What a write to a pipe without a reader does: the signal first, and the
// failure where the signal is ignored or blocked.
void end_as_broken_pipe(Run &run)
{
  run.os->raise(SIGPIPE);
  error(EXIT_FAILURE, EPIPE, "%s", _("write error"));
}

}  // namespace

void setup_output(Run &run)
{
  auto &o = Output_access::of(run);
  hooked_run = &run;
  flush_stdout_before_error = flush_before_diagnostic;
  if (run.os->is_terminal(STDOUT_FILENO)) {
    o.line_buffered = true;
    o.capacity = terminal_buffer;
  } else {
    o.chunk_size = sizeof o.buffer;
  }
}

size_t output_chunk(Run const &run)
{
  return Output_access::of(run).chunk_size;
}

void xwrite_stdout(Run &run, char const *buffer, size_t n_bytes)
{
  // A short write that stored something is left to the exit-time check.
  if (n_bytes > 0 && put(run, buffer, n_bytes) == 0)
    error(EXIT_FAILURE, errno, "%s", _("write error"));
}

void write_chunk_stdout(Run &run, char const *buffer, size_t n_bytes)
{
  // What the buffer holds goes first; should that fail, the buffer tells.
  if (empty_buffer(run)) {
    while (n_bytes > 0) {
      ssize_t const n = run.os->write(STDOUT_FILENO, buffer, n_bytes);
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
    xwrite_stdout(run, buffer + done, std::min<size_t>(1024, n_bytes - done));
  flush_output(run);
}

void switch_output_to(Run &run, char const *operand, char const *header_name,
                      Run_settings const &s)
{
  auto &o = Output_access::of(run);
  if (operand != o.last_shown) {
    if (s.print_headers)
      write_header(run, header_name);
    o.last_shown = operand;
  }
}

void flush_output(Run &run)
{
  if (!empty_buffer(run))
    error(EXIT_FAILURE, errno, "%s", _("write error"));
}

int close_output(Run &run)
{
  auto &o = Output_access::of(run);
  bool const prev_fail = o.failed;
  bool const some_pending = o.used > 0;
  errno = 0;
  empty_buffer(run);
  // Where telling meant writing, that write's failure is the loss, and its
  // cause the one to report.
  int const flush_errno = prev_fail ? 0 : errno;
  o.closed = true;
  bool const close_fail = run.os->close(STDOUT_FILENO) != 0;
  // EBADF with nothing pending means the descriptor was never open and
  // nothing was lost.
  if (o.failed || (close_fail && (some_pending || errno != EBADF))) {
    if (!close_fail)
      errno = flush_errno;
    return -1;
  }
  return 0;
}

void close_stdout()
{
  if (hooked_run != nullptr && close_output(*hooked_run) != 0) {
    error(0, errno, "%s", _("write error"));
    _exit(EXIT_FAILURE);
  }
  if (close_stream(stderr) != 0)
    _exit(EXIT_FAILURE);
}

int pause_watching_output(Run &run, double seconds)
{
  if (!output_has_reader(run))
    return run.os->sleep(seconds);
  struct timespec const interval = dtotimespec(seconds);
  for (;;) {
    // No event is asked for: a pipe reports only the loss of its reader
    // (an error), a socket that of its peer (a hang-up).
    struct pollfd out = {STDOUT_FILENO, 0, 0};
    struct timespec left = interval;
    int const n = run.os->timed_poll(&out, 1, &left);
    if (n == 0)
      return 0;
    if (n > 0) {
      if (out.revents & (POLLERR | POLLHUP))
        end_as_broken_pipe(run);
      return run.os->sleep(seconds);
    }
    // An interruption starts the whole interval again.
    if (errno != EINTR)
      return -1;
  }
}

void await_input_watching_output(Run &run, int fd)
{
  if (!output_has_reader(run))
    return;
  struct pollfd fds[2] = {{fd, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
  // Any other failure is left to the read.
  while (run.os->timed_poll(fds, 2, nullptr) < 0 && errno == EINTR)
    continue;
  if (fds[1].revents & (POLLERR | POLLHUP))
    end_as_broken_pipe(run);
}
