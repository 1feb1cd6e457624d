// copy.cc: the copy of a descriptor's data to standard output, and the
// seek and the close that report their failure.
#include "copy.h"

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

off_t xlseek(Run const &run, int fd, off_t offset, int whence,
             char const *display_name)
{
  off_t const new_offset = run.os->lseek(fd, offset, whence);
  if (new_offset < 0)
    seek_failed(offset, whence, display_name);
  return new_offset;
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

// Zero bytes that data has followed: N of them written, for they were
// data after all, after PASSED that were shown before and are not.  All of
// them stand before the data in the file, and so in LAST.
void write_zeros(Run &run, uintmax_t passed, uintmax_t n, Last_bytes *last)
{
  static char const zeros[4096] = {};
  for (uintmax_t left = n; left != 0;) {
    size_t const piece = left < sizeof zeros ? static_cast<size_t>(left)
                                             : sizeof zeros;
    xwrite_stdout(run, zeros, piece);
    left -= piece;
  }
  uintmax_t const all = passed + n;
  if (last != nullptr && all != 0)
    keep_last_bytes(last, zeros,
                    all < LAST_BYTES_KEPT ? static_cast<size_t>(all)
                                          : LAST_BYTES_KEPT);
}

// Hands the N bytes gathered to standard output, keeping their end in LAST
// when it is given.  With ZEROS, the zero bytes they end in are held back
// and counted there, and those held before, with those the data starts
// with, are written first once data follows them, less those shown
// before.
void hand_over(Run &run, size_t n, Last_bytes *last, Zero_bytes *zeros)
{
  if (zeros == nullptr) {
    write_kept(run, run.gathered, n, last);
    return;
  }
  size_t const data = without_trailing_zeros(run.gathered, n);
  if (data == 0) {
    zeros->held += n;
    return;
  }
  size_t const lead = leading_zeros(run.gathered, data);
  uintmax_t const before = zeros->held + lead;
  uintmax_t const passed = before < zeros->shown ? before : zeros->shown;
  // Only the zero bytes the read starts with were shown.
  zeros->shown = 0;
  write_zeros(run, passed, before - passed, last);
  write_kept(run, run.gathered + lead, data - lead, last);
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
      hand_over(run, n_gathered, last, zeros);
      n_gathered = 0;
    }
    size_t const bytes_read = run.os->read(fd, run.gathered + n_gathered, n);
    if (bytes_read == SAFE_READ_ERROR) {
      // A non-blocking descriptor with nothing new is no error.
      if (errno != EAGAIN) {
        int const read_errno = errno;
        hand_over(run, n_gathered, last, zeros);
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
      hand_over(run, n_gathered, last, zeros);
      n_gathered = 0;
    }
    if (n_bytes != COPY_TO_EOF) {
      n_remaining -= bytes_read;
      if (n_remaining == 0 || n_bytes == COPY_A_BUFFER)
        break;
    }
  }
  hand_over(run, n_gathered, last, zeros);
  return zeros != nullptr ? n_read - zeros->held : n_read;
}
