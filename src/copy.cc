// copy.cc: the copy of a descriptor's data to standard output, and the
// seek and the close that report their failure.
#include "copy.h"

#include "config.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error.h"
#include "gettext.h"
#include "output.h"
#include "quotearg.h"
#include "safe-read.h"

void seek_failed(off_t offset, int whence, char const *display_name)
{
  char buf[21];
  snprintf(buf, sizeof buf, "%" PRIdMAX, static_cast<intmax_t>(offset));
  char const *format = whence == SEEK_SET ? _("%s: cannot seek to offset %s")
                       : whence == SEEK_CUR
                         ? _("%s: cannot seek to relative offset %s")
                         : _("%s: cannot seek to end-relative offset %s");
  error(EXIT_FAILURE, errno, format, quote_unprintable(display_name), buf);
  abort();
}

void close_fd(Run const &run, int fd, char const *display_name)
{
  if (fd != -1 && fd != STDIN_FILENO && run.os->close(fd) != 0)
    error(0, errno, _("closing %s (fd=%d)"), quote_unprintable(display_name),
          fd);
}

void keep_last_bytes(Last_bytes *last, char const *p, size_t n)
{
  if (n >= LAST_BYTES_KEPT) {
    memcpy(last->bytes, p + n - LAST_BYTES_KEPT, LAST_BYTES_KEPT);
    last->n = LAST_BYTES_KEPT;
    return;
  }
  size_t const kept = std::min(last->n, LAST_BYTES_KEPT - n);
  memmove(last->bytes, last->bytes + last->n - kept, kept);
  memcpy(last->bytes + kept, p, n);
  last->n = kept + n;
}

size_t without_trailing_zeros(char const *p, size_t n)
{
  // A word at a time: reserved space may run to megabytes.
  uint64_t word;
  while (n >= sizeof word) {
    memcpy(&word, p + n - sizeof word, sizeof word);
    if (word != 0)
      break;
    n -= sizeof word;
  }
  while (n > 0 && p[n - 1] == 0)
    --n;
  return n;
}

size_t leading_zeros(char const *p, size_t n)
{
  size_t i = 0;
  uint64_t word;
  while (n - i >= sizeof word) {
    memcpy(&word, p + i, sizeof word);
    if (word != 0)
      break;
    i += sizeof word;
  }
  while (i < n && p[i] == 0)
    ++i;
  return i;
}

namespace {

// Writes the N bytes at P, keeping their end in LAST when it is given.
void write_kept(Run &run, char const *p, size_t n, Last_bytes *last)
{
  // Small pieces, such as what a follow pass finds, wait in the stream's
  // buffer with the headers; large ones go straight out.
  if (n >= sizeof run.gathered / 4)
    write_chunk_stdout(run, p, n);
  else
    xwrite_stdout(run, p, n);
  if (last != nullptr)
    keep_last_bytes(last, p, n);
}

// Writes the N bytes of FD from OFFSET on as the file holds them now, a
// span that began with zero bytes when it was read and ends in data.  The
// zero bytes it starts with that ZEROS counts as shown are passed over,
// kept in LAST but not written.  Bytes gone since count as the zero bytes
// they were.
void write_as_now(Run &run, int fd, uintmax_t offset, uintmax_t n,
                  Zero_bytes *zeros, Last_bytes *last)
{
  char buf[READ_BUFSIZE];
  while (n != 0) {
    size_t const k = n < sizeof buf ? static_cast<size_t>(n) : sizeof buf;
    ssize_t const got = run.os->pread(fd, buf, k, static_cast<off_t>(offset));
    size_t const have = got < 0 ? 0 : static_cast<size_t>(got);
    memset(buf + have, 0, k - have);
    size_t passed = 0;
    if (zeros->shown != 0) {
      size_t const lead = leading_zeros(buf, k);
      passed = lead < zeros->shown ? lead : static_cast<size_t>(zeros->shown);
      // Only the zero bytes the read starts with were shown.
      zeros->shown = lead == k ? zeros->shown - passed : 0;
      if (last != nullptr)
        keep_last_bytes(last, buf, passed);
    }
    write_kept(run, buf + passed, k - passed, last);
    offset += k;
    n -= k;
  }
}

// Hands the N bytes gathered from FD to standard output, keeping their end
// in LAST when it is given.  With ZEROS, the zero bytes they end in are
// held back and counted there; zero bytes before data, held from before or
// among these, are read again and written as they are now (write_as_now).
void hand_over(Run &run, int fd, size_t n, Last_bytes *last, Zero_bytes *zeros)
{
  if (zeros == nullptr) {
    write_kept(run, run.gathered, n, last);
    return;
  }
  uintmax_t const at = zeros->offset;
  zeros->offset += n;
  size_t const data = without_trailing_zeros(run.gathered, n);
  if (data == 0) {
    zeros->held += n;
    return;
  }
  // Text holds no zero byte: one scan of the data tells.
  void const *const zero = zeros->held != 0 ? run.gathered
                                            : memchr(run.gathered, 0, data);
  size_t const clean =
    zero == nullptr
      ? data
      : static_cast<size_t>(static_cast<char const *>(zero) - run.gathered);
  if (clean != 0)
    zeros->shown = 0;
  write_kept(run, run.gathered, clean, last);
  if (clean != data) {
    uintmax_t const from = at + clean - zeros->held;
    write_as_now(run, fd, from, at + data - from, zeros, last);
  }
  zeros->held = n - data;
}

}  // namespace

uintmax_t dump_remainder(Run &run, char const *display_name, int fd,
                         uintmax_t n_bytes, Last_bytes *last,
                         Zero_bytes *zeros)
{
  if (zeros != nullptr)
    zeros->held = 0;
  if (n_bytes == 0)
    return 0;
  size_t const chunk = output_chunk(run);
  uintmax_t n_remaining = n_bytes;
  uintmax_t n_read = 0;
  size_t n_gathered = 0;
  for (;;) {
    // Below READ_BUFSIZE, so the narrowing keeps the value.
    size_t const n = n_remaining < READ_BUFSIZE
                       ? static_cast<size_t>(n_remaining)
                       : READ_BUFSIZE;
    if (n_gathered + n > chunk) {
      hand_over(run, fd, n_gathered, last, zeros);
      n_gathered = 0;
    }
    size_t const bytes_read = run.os->read(fd, run.gathered + n_gathered, n);
    if (bytes_read == SAFE_READ_ERROR) {
      // A non-blocking descriptor with nothing new is no error.
      if (errno != EAGAIN) {
        int const read_errno = errno;
        hand_over(run, fd, n_gathered, last, zeros);
        error(EXIT_FAILURE, read_errno, _("error reading %s"),
              quote(display_name));
      }
      break;
    }
    if (bytes_read == 0)
      break;
    n_gathered += bytes_read;
    n_read += bytes_read;
    // A short read is a pipe with nothing more for now, or the end: what
    // came is not held back while the next read waits.
    if (bytes_read < n) {
      hand_over(run, fd, n_gathered, last, zeros);
      n_gathered = 0;
    }
    if (n_bytes != COPY_TO_EOF) {
      n_remaining -= bytes_read;
      if (n_remaining == 0 || n_bytes == COPY_A_BUFFER)
        break;
    }
  }
  hand_over(run, fd, n_gathered, last, zeros);
  return zeros != nullptr ? n_read - zeros->held : n_read;
}

namespace {

// How much of FD's regular file past FROM a follow read takes, the status
// saying SIZE: to the end, or where a hole runs to the end (space reserved
// and not written yet), to the hole's start, so that reserved space is
// never read.  Leaves the offset at FROM.
uintmax_t read_limit(Run &run, int fd, uintmax_t from, off_t size,
                     char const *display_name)
{
#if HAVE_SEEK_HOLE
  // Only past this much: below it, reading zero bytes costs less than the
  // search.
  uintmax_t const HOLE_SEARCH_MIN = 64 * 1024;
  if (size < 0 || static_cast<uintmax_t>(size) <= from
      || static_cast<uintmax_t>(size) - from <= HOLE_SEARCH_MIN)
    return COPY_TO_EOF;
  off_t const start = static_cast<off_t>(from);
  off_t end = size;
  // Data past a hole makes the hole's zero bytes data: look on for a last
  // hole, a few extents at most.
  off_t pos = start;
  for (int extents = 0; extents < 16; extents++) {
    off_t const hole = run.os->lseek(fd, pos, SEEK_HOLE);
    if (hole < 0 || hole >= size)
      break;
    off_t const data = run.os->lseek(fd, hole, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO)
        end = hole;
      break;
    }
    pos = data;
  }
  xlseek(run, fd, start, SEEK_SET, display_name);
  return end < size ? static_cast<uintmax_t>(end - start) : COPY_TO_EOF;
#else
  (void)run;
  (void)fd;
  (void)from;
  (void)size;
  (void)display_name;
  return COPY_TO_EOF;
#endif
}

}  // namespace

uintmax_t copy_file_on(Run &run, char const *display_name, int fd,
                       uintmax_t from, off_t size, uintmax_t shown,
                       Last_bytes *last)
{
  Zero_bytes zeros = {shown, 0, from};
  uintmax_t const n = dump_remainder(
    run, display_name, fd, read_limit(run, fd, from, size, display_name), last,
    &zeros);
  if (zeros.held != 0)
    xlseek(run, fd, static_cast<off_t>(from + n), SEEK_SET, display_name);
  return n;
}
