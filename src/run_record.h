// run_record.h: what changes while the program runs, apart from each
// operand's record: the system it calls, standard output's state, the
// copy's buffer and what the run has learned.  The run makes one and
// passes it to every unit that reaches the system; `Run run(&real_system)`
// makes one that has written and learned nothing yet.
#pragma once
#include <cstddef>

#include "output.h"
#include "system.h"

// What one copy gathers at the most before it goes to standard output.
constexpr size_t COPY_GATHER_SIZE = 128 * 1024;

struct Run {
  constexpr explicit Run(System const *system) : os(system)
  {
  }

  // The system every call goes to: the real one unless a test puts a
  // simulated one in its place.
  System const *os;
  Output_state out;
  // The reads of one copy gather here, one after the other, and go to
  // standard output a chunk at a time: a write per read would cost more
  // than the read.
  char gathered[COPY_GATHER_SIZE];
  bool have_read_stdin = false;  // some operand was standard input
};
