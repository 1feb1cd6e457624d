#include "close-stream.h"

#include <cerrno>
#include <stdio_ext.h>

int close_stream(FILE *stream)
{
  bool const some_pending = __fpending(stream) != 0;
  bool const prev_fail = ferror(stream) != 0;
  bool const fclose_fail = fclose(stream) != 0;
  // EBADF with nothing pending means the descriptor was never open and
  // nothing was lost.
  if (prev_fail || (fclose_fail && (some_pending || errno != EBADF))) {
    if (!fclose_fail)
      errno = 0;
    return -1;
  }
  return 0;
}
