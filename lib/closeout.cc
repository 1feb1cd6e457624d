/*
 * Standard output is closed first, while standard error can still report its failure.
 */
#include "closeout.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "close-stream.h"
#include "error.h"
#include "gettext.h"

void close_stdout()
{
  if (close_stream(stdout) != 0) {
    error(0, errno, "%s", _("write error"));
    // Calling exit again from an atexit handler is undefined.
    _exit(EXIT_FAILURE);
  }
  if (close_stream(stderr) != 0)
    _exit(EXIT_FAILURE);
}
