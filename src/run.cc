// run.cc: the run from its command line: the operand records, the initial
// pass over every operand, the follow phase and the combined exit status.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <memory>
#include <unistd.h>

#include "error.h"
#include "follow.h"
#include "gettext.h"
#include "operand.h"
#include "operand_record.h"
#include "options.h"
#include "output.h"
#include "quotearg.h"
#include "run.h"
#include "settings.h"
#include "system.h"
#include "xmalloc.h"

namespace {

// The run settings as the command line gives them: the obsolete count, if
// ARGV[1] is one, then the options, and what they come to for the operands
// that follow.  Returns the index of the first operand in ARGV.
int read_command_line(Run &run, int argc, char **argv, Run_settings *s)
{
  int skipped = 0;
  if (auto const obsolete = parse_obsolete_option(argc, argv)) {
    s->count = obsolete->count;
    s->from_start = obsolete->from_start;
    s->count_lines = obsolete->count_lines;
    s->forever = obsolete->forever;
    // The consumed argument takes the place of the program name.
    skipped = 1;
  }
  header_mode const headers =
    parse_options(run, argc - skipped, argv + skipped, s);
  int const first_operand = optind + skipped;

  // A start position of K skips K-1 units; 0 behaves like 1.
  if (s->from_start && s->count > 0)
    --s->count;
  // With no operand, standard input is the only one.
  bool const several = argc - first_operand > 1;
  s->print_headers = headers == header_mode::always
                     || (headers == header_mode::multiple_files && several);
  return first_operand;
}

// Refuses standard input among the operands when following by name, and
// warns when following it on a terminal, which never ends.
void check_stdin_operands(Run const &run, char const *const *operands,
                          size_t n_files, Run_settings const &s)
{
  bool found_hyphen = false;
  for (size_t i = 0; i < n_files; i++)
    if (strcmp(operands[i], "-") == 0)
      found_hyphen = true;
  if (found_hyphen && s.follow_mode == Follow_mode::name)
    error(EXIT_FAILURE, 0, _("cannot follow %s by name"), quote("-"));
  if (s.forever && found_hyphen && run.os->is_terminal(STDIN_FILENO))
    error(0, 0, "%s",
          _("warning: following standard input indefinitely is ineffective"));
}

}  // namespace

int rendle_run(Run &run, int argc, char **argv)
{
  setup_output(run);

  Run_settings settings;
  int const first_operand = read_command_line(run, argc, argv, &settings);

  static char const *const stdin_operand[] = {"-"};
  char const *const *operands = stdin_operand;
  size_t n_files = 1;
  if (first_operand < argc) {
    operands = argv + first_operand;
    n_files = static_cast<size_t>(argc - first_operand);
  }

  check_stdin_operands(run, operands, n_files, settings);

  // Nothing can be written: do not even look at the operands.
  if (settings.count == 0 && !settings.forever && !settings.from_start)
    return EXIT_SUCCESS;

  // One record per operand, in command-line order, each made by its
  // initial pass.
  File_spec *F = static_cast<File_spec *>(xnmalloc(n_files, sizeof *F));

  // Following holds every operand open at once, and a re-check opens one
  // more beside it; the catalogue may want one when a message is written.
  // Beyond the hard limit an operand fails as any open does.
  if (settings.forever)
    run.os->raise_fd_limit(n_files + 2);

  // From here on the settings are only read.
  Run_settings const &s = settings;
  bool ok = true;
  for (size_t i = 0; i < n_files; i++) {
    Initial_pass const p = rendle_file(run, operands[i], s);
    std::construct_at(&F[i], p.record);
    ok &= p.ok;
  }

  if (s.forever && give_up_piped_stdin(F, n_files) != 0)
    rendle_forever(run, F, n_files, s);
  free(F);

  if (run.have_read_stdin && run.os->close(STDIN_FILENO) < 0)
    error(EXIT_FAILURE, errno, "-");
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
