/*
 * Closes standard output, then standard error, and ends the process with exit_failure when either
 * lost output.
 */
#include "closeout.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "close-stream.h"
#include "error.h"
#include "exitfail.h"
#include "gettext.h"

void close_stdout()
{
  if (close_stream(stdout) != 0) {
    error(0, errno, "%s", _("write error"));
    _exit(exit_failure);
  }
  if (close_stream(stderr) != 0)
    _exit(exit_failure);
}
