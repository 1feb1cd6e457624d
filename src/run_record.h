// run_record.h: what changes while the program runs, apart from each
// operand's record: the system it calls, standard output's state, the
// copy's buffer and what the run has learned.  The run makes one and
// passes it to every unit that reaches the system; `Run run(&real_system)`
// makes one that has written and learned nothing yet.
#pragma once
#include <cstddef>

#include "system.h"

// Standard output's state for one run: its buffer, what the buffer holds,
// whether a write to it has failed, and the header rule.  Its fields
// change together, by output.cc alone.
class Output_state {
  // Whether standard output has a reader that can go away, once known.
  enum class Reader { unknown, none, present };
  struct Fields {
    // Large writes when nobody watches the output as it comes; a terminal
    // is given each line as it is completed.
    char buffer[128 * 1024];
    size_t capacity = sizeof buffer;
    size_t used = 0;
    bool line_buffered = false;
    // A write failed: the loss is told at exit, with no cause known by
    // then.
    bool failed = false;
    // Closed at exit: a diagnostic after that has nothing to flush.
    bool closed = false;
    // What a copy gathers before it writes: a terminal is given each read
    // as it comes.
    size_t chunk_size = 1024;
    // The header rule: whether a header was written yet, and the operand
    // whose header was written last, or none yet.
    bool first_file = true;
    char const *last_shown = nullptr;
    Reader reader = Reader::unknown;
  };
  Fields f_;
  // output.cc's way in.
  friend struct Output_access;
};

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
