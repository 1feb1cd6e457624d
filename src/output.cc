// output.cc: standard output's buffer, its writes and the header rule.  The
// record shown last is kept here alone, so that no data can come under
// another file's header.
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "error.h"
#include "gettext.h"
#include "settings.h"

namespace {

// Large writes when nobody watches the output as it comes; a terminal keeps
// the stream's own line buffering.
char stdout_buffer[128 * 1024];

bool first_file = true;
// The record whose header was written last, or none yet.
File_spec const *last_shown;

void write_header(char const *pretty_filename)
{
  printf("%s==> %s <==\n", first_file ? "" : "\n", pretty_filename);
  first_file = false;
}

}  // namespace

void setup_output()
{
  if (!isatty(STDOUT_FILENO))
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
}

void xwrite_stdout(char const *buffer, size_t n_bytes)
{
  // A short write that stored something is left to the exit-time check.
  if (n_bytes > 0 && fwrite(buffer, 1, n_bytes, stdout) == 0)
    error(EXIT_FAILURE, errno, "%s", _("write error"));
}

void switch_output_to(File_spec const *f)
{
  if (f != last_shown) {
    if (print_headers)
      write_header(pretty_name(f));
    last_shown = f;
  }
}

void flush_output()
{
  if (fflush(stdout) != 0)
    error(EXIT_FAILURE, errno, "%s", _("write error"));
}
