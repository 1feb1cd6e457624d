// main.cc: the process set up for a run (program name, locale, message
// catalogue, the exit-time close of standard output), then the run.
#include <clocale>
#include <cstdlib>

#include "gettext.h"
#include "output.h"
#include "progname.h"
#include "run.h"

int main(int argc, char **argv)
{
  set_program_name(argv[0]);
  setlocale(LC_ALL, "");
  bindtextdomain(PACKAGE, LOCALEDIR);
  textdomain(PACKAGE);
  atexit(close_stdout);
  return rendle_run(argc, argv);
}
