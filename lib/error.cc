/*
 * Builds one diagnostic line on standard error piece by piece, after a replaceable hook has
 * flushed earlier output, then exits if asked.
 */
#include "error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

#include "gettext.h"
#include "progname.h"
#include "strerror-r.h"

namespace {

void flush_stdout_stream()
{
  // Once standard output is closed, flushing it would only fail again.
  if (fcntl(1, F_GETFL) >= 0)
    fflush(stdout);
}

}  // namespace

void (*flush_stdout_before_error)() = flush_stdout_stream;

void error(int status, int errnum, char const *message, ...)
{
  // The hook may change errno; ERRNUM, passed by value, keeps the caller's cause.
  flush_stdout_before_error();
  fprintf(stderr, "%s: ", program_name);
  va_list args;
  va_start(args, message);
  vfprintf(stderr, message, args);
  va_end(args);
  if (errnum != 0) {
    char buf[1024];
    char const *text = buf;
    if (!error_text(errnum, buf, sizeof buf))
      text = _("Unknown system error");
    fprintf(stderr, ": %s", text);
  }
  putc('\n', stderr);
  fflush(stderr);
  // Status 0 returns, which close_stdout relies on to reach its own _exit.
  if (status != 0)
    exit(status);
}
