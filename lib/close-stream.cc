#include "close-stream.h"

#include <cerrno>

#include "fpending.h"

int close_stream(FILE *stream)
{
  bool const prev_fail = ferror(stream) != 0;
  errno = 0;
  bool const some_pending = output_pending(stream);
  // Where telling meant writing, that write's failure is the loss, and its
  // cause the one to report.
  int const pending_errno = prev_fail ? 0 : errno;
  bool const write_fail = ferror(stream) != 0;
  bool const fclose_fail = fclose(stream) != 0;
  // EBADF with nothing pending means the descriptor was never open and
  // nothing was lost.
  if (write_fail || (fclose_fail && (some_pending || errno != EBADF))) {
    if (!fclose_fail)
      errno = pending_errno;
    return -1;
  }
  return 0;
}
