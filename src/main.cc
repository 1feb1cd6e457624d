// main.cc: the process set up for a run (program name, locale, message
// catalogue, the exit-time close of standard output), then the run.
#include <clocale>
#include <cstdlib>

#include "gettext.h"
#include "output.h"
#include "progname.h"
#include "run.h"
#include "system.h"

namespace {

// The one run of the process, on the machine's system; in static storage,
// as standard output is closed from it at exit.
Run the_run(&real_system);

}  // namespace

int main(int argc, char **argv)
{
  set_program_name(argv[0]);
  setlocale(LC_ALL, "");
  bindtextdomain(PACKAGE, LOCALEDIR);
  textdomain(PACKAGE);
  atexit(close_stdout);
  return rendle_run(the_run, argc, argv);
}
