// world.h: the simulated system, a small in-memory disk behind the seam.
// It holds inodes, names, FIFOs, descriptors, standard output and the
// clock; it plays the case's script as its clock passes each step, and it
// tells the outside only what a world would see: the bytes standard output
// took, the program's sleeps (the poll schedule), and how the run ended.
#pragma once
#include "script.h"
#include "system.h"

namespace explorer {

// Makes the world of C current, from its setup at time 0: every call of
// world_system() goes to it from now on.  What standard output takes is
// written to OUT_FD as it is taken; the sleeps, and the end of the run by
// a signal or by the budget of calls, are written to LOG_FD.  Both are
// real descriptors (memfds) that outlive a process ended by _exit.
void enter_world(Case const &c, int out_fd, int log_fd);
System const *world_system();

// Reads back into O what OUT_FD and LOG_FD received (out, sleeps, signal,
// never_ended, end, trace) and ERR_FD, the run's standard error (err).
// The caller sets exited and status.
void read_ledger(int out_fd, int log_fd, int err_fd, Outcome *o);

}  // namespace explorer
