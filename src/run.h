// run.h: the whole program from its command line, as main runs it once the
// process is set up (program name, locale, catalogue, the exit-time close
// of standard output): the settings read, standard output set up, the
// initial pass, the follow loop and the exit status.
#pragma once

#include "run_record.h"

// Runs in RUN, one that has written and learned nothing yet, which the
// exit-time close of standard output then closes.  Returns the exit
// status; a fatal failure exits from within, as error does.
int rendle_run(Run &run, int argc, char **argv);
