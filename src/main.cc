// main.cc: start-up, the operand records, the initial pass over every
// operand, the follow phase and the combined exit status.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <unistd.h>

#include "closeout.h"
#include "error.h"
#include "fd-limit.h"
#include "file_spec.h"
#include "follow.h"
#include "gettext.h"
#include "operand.h"
#include "options.h"
#include "output.h"
#include "progname.h"
#include "quotearg.h"
#include "settings.h"
#include "xmalloc.h"

namespace {

// Refuses standard input among the operands when following by name, and
// warns when following it on a terminal, which never ends.
void check_stdin_operands(char const *const *operands, size_t n_files)
{
  bool found_hyphen = false;
  for (size_t i = 0; i < n_files; i++)
    if (strcmp(operands[i], "-") == 0)
      found_hyphen = true;
  if (found_hyphen && follow_mode == Follow_name)
    error(EXIT_FAILURE, 0, _("cannot follow %s by name"), quote("-"));
  if (forever && found_hyphen && isatty(STDIN_FILENO))
    error(0, 0, "%s",
          _("warning: following standard input indefinitely is ineffective"));
}

// One record per operand, in command-line order.
File_spec *new_file_specs(char const *const *operands, size_t n_files)
{
  File_spec *F = static_cast<File_spec *>(xnmalloc(n_files, sizeof *F));
  for (size_t i = 0; i < n_files; i++) {
    F[i] = File_spec{};
    F[i].name = operands[i];
  }
  return F;
}

}  // namespace

int main(int argc, char **argv)
{
  enum header_mode header_mode = header_mode::multiple_files;
  bool ok = true;
  uintmax_t n_units = DEFAULT_N_LINES;
  double sleep_interval = 1.0;

  set_program_name(argv[0]);
  setlocale(LC_ALL, "");
  bindtextdomain(PACKAGE, LOCALEDIR);
  textdomain(PACKAGE);
  atexit(close_stdout);
  setup_output();

  have_read_stdin = false;
  count_lines = true;
  forever = from_start = print_headers = false;

  if (parse_obsolete_option(argc, argv, &n_units)) {
    // The consumed argument takes the place of the program name.
    argc--;
    argv++;
  }
  parse_options(argc, argv, &n_units, &header_mode, &sleep_interval);

  // A start position of K skips K-1 units; 0 behaves like 1.
  if (from_start && n_units > 0)
    --n_units;

  static char const *const stdin_operand[] = {"-"};
  char const *const *operands = stdin_operand;
  size_t n_files = 1;
  if (optind < argc) {
    operands = argv + optind;
    n_files = static_cast<size_t>(argc - optind);
  }

  check_stdin_operands(operands, n_files);

  // Nothing can be written: do not even look at the operands.
  if (n_units == 0 && !forever && !from_start)
    return EXIT_SUCCESS;

  File_spec *F = new_file_specs(operands, n_files);

  // Following holds every operand open at once, and a re-check opens one
  // more beside it; the catalogue may want one when a message is written.
  // Beyond the hard limit an operand fails as any open does.
  if (forever)
    raise_fd_limit(n_files + 2);

  print_headers =
    header_mode == header_mode::always
    || (header_mode == header_mode::multiple_files && n_files > 1);

  for (size_t i = 0; i < n_files; i++)
    ok &= rendle_file(&F[i], n_units);

  if (forever && ignore_fifo_and_pipe(F, n_files) != 0)
    rendle_forever(F, n_files, sleep_interval);
  free(F);

  if (have_read_stdin && close(STDIN_FILENO) < 0)
    error(EXIT_FAILURE, errno, "-");
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
