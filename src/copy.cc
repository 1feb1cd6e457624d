// copy.cc: the copy of a descriptor's data to standard output, and the
// seek that ends the run when it fails.
#include "copy.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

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

uintmax_t dump_remainder(char const *display_name, int fd, uintmax_t n_bytes)
{
  char buffer[READ_BUFSIZE];
  uintmax_t n_remaining = n_bytes;
  uintmax_t n_written = 0;
  if (n_bytes == 0)
    return 0;
  for (;;) {
    // Below READ_BUFSIZE, so the narrowing keeps the value.
    size_t const n = n_remaining < READ_BUFSIZE
                       ? static_cast<size_t>(n_remaining)
                       : READ_BUFSIZE;
    size_t const bytes_read = safe_read(fd, buffer, n);
    if (bytes_read == SAFE_READ_ERROR) {
      // A non-blocking descriptor with nothing new is no error.
      if (errno != EAGAIN)
        error(EXIT_FAILURE, errno, _("error reading %s"), quote(display_name));
      break;
    }
    if (bytes_read == 0)
      break;
    xwrite_stdout(buffer, bytes_read);
    n_written += bytes_read;
    if (n_bytes != COPY_TO_EOF) {
      n_remaining -= bytes_read;
      if (n_remaining == 0 || n_bytes == COPY_A_BUFFER)
        break;
    }
  }
  return n_written;
}
