// writer.h: the process that --pid watches, whose end ends the follow run.
#pragma once
#include <cstddef>
#include <sys/types.h>

#include "system.h"

// Whether process P still runs.  One that may not be signalled runs; one
// that has ended runs no more, also while it waits for its parent to reap
// it, as far as the system can tell.
bool process_is_alive(System const &system, pid_t p);
// Whether BUF, the first N bytes of a /proc/PID/stat, shows a process
// that has ended: a zombie, or dead.
bool proc_stat_says_ended(char const *buf, size_t n);
