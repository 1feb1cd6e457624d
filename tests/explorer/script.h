// script.h: the vocabulary that the simulated world, the writer and the
// judge share.  A case is drawn from a seed before the program runs: its
// command line, the world as it stands at the start, and the writer's
// script, each step with its time.  The world plays the script as its
// clock passes each step; the judge reads the case and the outcome, and
// nothing of what the program did inside the world.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace explorer {

// Simulated time in nanoseconds since the program started.
using Nanos = int64_t;

// The name of the FIFO that standard input is, when it is one.
constexpr char const *kStdinFifo = "in.fifo";

// The watched process of --pid, when there is one.
constexpr pid_t kWriterPid = 4242;

// What the writer (or the world) does at one moment.
enum class Act {
  write,          // DATA at OFFSET of NAME's file, or at its end if APPEND
  truncate,       // NAME's file cut, or extended with a hole, to SIZE
  reserve,        // NAME's file extended to SIZE by fallocate: zero bytes
  map_fill,       // DATA stored at OFFSET through a mapping: no size change
  rename,         // NAME moved to NAME2, replacing what NAME2 was
  unlink,         // NAME removed
  link,           // NAME2 made another name of NAME's file
  create,         // NAME made a new empty regular file (O_CREAT|O_EXCL)
  make_fifo,      // NAME made a new FIFO
  chmod,          // NAME's file given MODE
  pseudo_change,  // NAME's pseudo-file now holds DATA, its status the same
  fifo_open,      // a writer opens NAME's FIFO (an open for reading returns)
  fifo_close,     // that writer closes it: a read finds the end
  fail_reads,     // reads of NAME's file fail with EIO from now on
  fail_status,    // status calls on NAME's file fail with EIO from now on
  heal,           // NAME's file reads and gives its status again
  reader_leaves,  // standard output's reader goes (a pipe)
  process_end,    // the process of --pid ends: ZOMBIE or dead
  interrupt,      // a signal from outside (SIGTERM) ends the program at its
                  // first wait (sleep, poll, blocking read or open) from now
};

struct Step {
  Nanos at = 0;
  Act act = Act::write;
  std::string name;
  std::string name2;
  std::string data;
  uint64_t offset = 0;
  uint64_t size = 0;
  bool append = true;
  mode_t mode = 0644;
  bool zombie = false;
  // A writer racing the polls: played not at its time but while the
  // program runs, at its AFTER_CALLS-th call after the end of its wait
  // number AFTER_WAIT (from 0), or at its next wait if it gets there
  // first.  Racing steps of the same place are played together.  Every
  // other step waits for a wait of the program.
  bool racy = false;
  int after_wait = 0;
  int after_calls = 0;
};

// What standard output is.
enum class Out_kind {
  file,          // a regular file: takes everything
  pipe,          // a pipe: its reader may leave (reader_leaves)
  terminal,      // a terminal: isatty says so, line buffering
  full,          // a device that stores CAPACITY bytes, then ENOSPC
  short_writes,  // a pipe whose writes take at most SHORT_LIMIT bytes each
  closed,        // closed before the program started: writes fail, EBADF
};

// How precise modification times are.
enum class Mtime_grain { exact, four_ms, second };

// One file or FIFO under a name when the program starts.
struct Initial_file {
  std::string name;
  std::string data;
  bool fifo = false;
  bool pseudo = false;  // its status says size 0 whatever it holds
  mode_t mode = 0644;
};

struct World_setup {
  std::vector<Initial_file> files;
  // Standard input: a regular file's DATA, a pipe's, or closed; or the
  // FIFO kStdinFifo holding DATA, opened by the shell once its writer came:
  // that writer holds it still, and writes on at the script's steps.
  enum class Stdin { none, file, pipe, fifo } stdin_kind = Stdin::none;
  std::string stdin_data;
  Out_kind out = Out_kind::file;
  uint64_t capacity = 0;     // full: bytes stored before ENOSPC
  uint64_t short_limit = 0;  // short_writes: most bytes per write
  bool sigpipe_ignored = false;
  Mtime_grain grain = Mtime_grain::exact;
  // A re-created file gets the inode number just freed, as ext4 does.
  bool reuse_inodes = false;
  // Opens that take this long (of the simulated clock).
  Nanos open_delay = 0;
  // Descriptors the program may hold above 2 (the soft limit that
  // raise_fd_limit cannot pass), 0 for plenty.
  int fd_room = 0;
  // The --pid process is the program's own child, reaped by waitpid.
  bool writer_is_child = false;
};

struct Case {
  uint64_t seed = 0;
  std::vector<std::string> argv;  // argv[0] is "rendle"
  World_setup world;
  std::vector<Step> script;  // in order of time
};

// A sleep of the program: the poll schedule.
struct Sleep {
  Nanos start = 0;
  Nanos end = 0;
};

// What came out of one run, as the world saw it from outside.
struct Outcome {
  std::string out;  // what standard output took, in order
  std::string err;  // standard error
  bool exited = false;
  int status = 0;            // the exit status, when exited
  int signal = 0;            // the signal it died of, when not
  bool never_ended = false;  // stopped after the budget of calls
  std::vector<Sleep> sleeps;
  Nanos end = 0;      // the clock when the run ended, when the world saw it
  std::string trace;  // the world's calls and steps, when traced
};

// A one-line description of a step, for replays and traces.
std::string describe(Step const &s);

}  // namespace explorer
