// harness: runs the built program for real, with its standard descriptors
// wired to pipes, files, a pseudo-terminal, /dev/full or nothing at all,
// and captures standard output, standard error and the exit status.
// In-process code reads no catalogue of the machine's: the message domain
// is selected and bound to the empty directory TEST_NO_CATALOGUES before
// any test runs; a test of the catalogues binds it to the build's,
// TEST_LOCALEDIR, and back. SIGPIPE is ignored in every test binary, so
// that input written to a child that has exited fails with EPIPE.
#pragma once
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "config.h"
#include "type-widths.h"

namespace rt {

// A check that cannot run here for want of a tool, or of what a Debian
// package provides, skips with a reason that names the package. With the
// environment variable CI set and not empty it fails instead, so that CI
// never passes without it. Every skip's reason is also listed at the end of
// a CTest run.
#define RT_REQUIRE(available, package, what)                                  \
  do {                                                                        \
    if (!(available)) {                                                       \
      if (rt::in_ci())                                                        \
        GTEST_FAIL() << what << " (install the package " << package           \
                     << "; CI runs every check)";                             \
      GTEST_SKIP() << what << " (install the package " << package << ")";     \
    }                                                                         \
  } while (0)

// A check that cannot run on this machine for want of something no package
// provides (a kernel or file-system feature): skips with WHAT, or fails
// under CI, as RT_REQUIRE does.
#define RT_CANNOT_RUN(what)                                                   \
  do {                                                                        \
    if (rt::in_ci())                                                          \
      GTEST_FAIL() << what << " (CI runs every check)";                       \
    GTEST_SKIP() << what;                                                     \
  } while (0)

bool in_ci();

// True when the program runs under user-mode emulation (a build for another
// machine): its process is the emulator's, so that a tracer, /proc of that
// process and RLIMIT_AS see the emulator, not the program.
bool emulated();

// A check that this build cannot make, for a reason of the build and not of
// the machine (it runs under emulation, or a fallback stands in for what
// the check needs): skips with WHY, under CI too, which counts the skips of
// each build.
#define RT_NOT_IN_THIS_BUILD(why) GTEST_SKIP() << "not in this build: " << why
#define RT_SKIP_UNDER_EMULATION(why)                                          \
  do {                                                                        \
    if (rt::emulated())                                                       \
      RT_NOT_IN_THIS_BUILD("under emulation, " << why);                       \
  } while (0)
// Where a fallback keeps modification times of whole seconds (no st_mtim
// and no st_mtimespec), a change within the second of the status seen last
// is found only by a later one.
#define RT_SKIP_WITH_WHOLE_SECONDS(why)                                       \
  do {                                                                        \
    if (!HAVE_STRUCT_STAT_ST_MTIM && !HAVE_STRUCT_STAT_ST_MTIMESPEC)          \
      RT_NOT_IN_THIS_BUILD("modification times of whole seconds: " << why);   \
  } while (0)

// A part of the running test that cannot run here: the reason goes to
// standard error and to the list of skips of a CTest run, and the test goes
// on with the rest. Under CI it is a failure, as every skip is.
void skipped_part(std::string const &reason);
// A part that this user cannot run for want of a privilege (only root may
// read a block device): skipped as skipped_part does, but under CI too,
// whose run as root makes it.
void part_not_as_this_user(std::string const &reason);

// File modes do not bind root, so a part of a test that needs them (an
// unreadable file) runs as an unprivileged user: this process's own user
// when it is not root, else "nobody". True when there is one; otherwise
// the part WHAT is reported skipped (a failure under CI), and false.
bool modes_can_bind(std::string const &what);
// Runs FN in a child process as that user, with no supplementary groups,
// and returns FN's result (the child's exit status, 0 to 254), or -1 when
// the child could not become that user or ended otherwise. What FN reaches
// must be open to that user: a TempDir is not, until its mode is widened.
int as_unprivileged(std::function<int()> const &fn);

enum class In {
  Null,        // /dev/null
  Data,        // `input` through a pipe, closed after it is written
  Pipe,        // a pipe left open: Child::in is its write end
  File,        // the file `input` names, advanced to `input_offset`
  Pty,         // a pseudo-terminal: Child::in is its master side
  Closed,      // descriptor 0 closed
  Descriptor,  // a copy of the test's descriptor `input_fd`, which the test
               // keeps (its offset, the rest of a pipe)
};

enum class Out {
  Capture,     // a pipe read by the harness
  Full,        // /dev/full
  Closed,      // descriptor 1 closed
  File,        // the file `out_path`, truncated
  BrokenPipe,  // a pipe whose read end was closed before the start
};

// The SIGPIPE disposition the program starts with.
enum class Sigpipe {
  Inherit,  // this process's own: ignored in every test binary
  Default,
  Ignore,
};

struct Invocation {
  std::vector<std::string> args;  // the arguments after argv[0]
  std::string argv0 = "rendle";
  In in = In::Null;
  std::string input;
  off_t input_offset = 0;
  int input_fd = -1;
  Out out = Out::Capture;
  std::string out_path;
  // "NAME=value" entries on top of PATH, LC_ALL=C and the sanitizer options
  // of this process; an entry here replaces the default of its name.
  std::vector<std::string> env;
  std::string cwd;
  double timeout = 20;     // seconds before the run is killed
  bool close_err = false;  // descriptor 2 closed: nothing is captured
  // Descriptors above 2 that this process would pass on are closed, so
  // that the program starts with none but the standard ones.
  bool close_others = false;
  Sigpipe sigpipe = Sigpipe::Inherit;
  // setrlimit(resource, {value, value}) in the child before the exec.
  std::vector<std::pair<int, rlim_t>> limits;
  // The program stops at its exec, traced by this process (PTRACE_TRACEME);
  // the test drives it with ptrace and detaches before waiting on it.
  bool traced = false;
  // When set, /bin/sh runs this script instead, with the program's path as
  // $0 and `args` as $1...: for a program that a shell execs.
  std::string shell;
  // The program runs as the user of as_unprivileged, once its descriptors
  // and working directory are set up; it is executed from a descriptor, or
  // under emulation from copies in a directory every user may enter, so
  // the build tree need not be open to that user. Not with `shell`.
  bool unprivileged = false;
  // When set, this command runs the program (`strace -o trace`, say): its
  // first word is looked up on PATH, and the program's path and `args`
  // follow its last. Not with `shell`.
  std::vector<std::string> wrapper;
  // The run is a process group of its own, signalled as one, so that a
  // wrapper and the program end together.
  bool own_group = false;
};

struct Result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, -1 when killed by a signal
  int signal = 0;
  bool timed_out = false;
};

Result run(Invocation const &how);

// The environment the program starts with: PATH, LC_ALL=C and this
// process's sanitizer options, each left out where `how.env` gives its
// own, then `how.env`.
std::vector<std::string> environment(Invocation const &how);

// Convenience: the program on these arguments, standard input /dev/null.
Result run(std::vector<std::string> args);

// A program still running, for following tests.
struct Child {
  pid_t pid = -1;
  int in = -1;  // write end for In::Pipe, master for In::Pty
  int out = -1;
  int err = -1;
  std::string out_buf;
  std::string err_buf;
  bool group = false;  // signalled as a group (Invocation::own_group)
};

Child start(Invocation const &how);
// Reads what the child writes until `done` holds or `timeout` passes.
bool wait_for(Child &c, std::function<bool(Child const &)> const &done,
              double timeout = 10);
bool wait_out(Child &c, std::string const &needle, double timeout = 10);
bool wait_err(Child &c, std::string const &needle, double timeout = 10);
// Reads for `seconds`, whatever comes.
void drain(Child &c, double seconds);
// Writes all of DATA to the non-blocking descriptor FD, collecting the
// child's output meanwhile so that neither side waits for the other; false
// on a write error or after `timeout`.
bool feed(Child &c, int fd, std::string const &data, double timeout = 10);
// Turns echo off on the pseudo-terminal of an In::Pty child and makes its
// master non-blocking, so that input can be fed exactly as given.
void quiet_pty(Child &c);
// Signals the child, collects the rest of its output and reaps it. A child
// with a group of its own: every process of it is signalled, and killed once
// the child has exited.
Result stop(Child &c, int sig = SIGTERM);

// Kills a child that a failed assertion left running.
struct Reaper {
  Child &c;
  ~Reaper()
  {
    if (c.pid > 0)
      stop(c, SIGKILL);
  }
};
// Waits for the child to exit by itself; kills it after `timeout`.
Result wait_exit(Child &c, double timeout = 10);

// A process that a test starts beside the program (a writer, a process to
// watch with --pid): killed and reaped on every way out of the test, a
// failed assertion too, so that it never outlives the test holding the
// run's output open.
struct Helper {
  pid_t pid = -1;
  ~Helper();
};
// Kills and reaps the helper now; later calls and the destructor do
// nothing.
void end_helper(Helper &h);

// A fresh directory, removed with everything in it on destruction.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(TempDir const &) = delete;
  TempDir &operator=(TempDir const &) = delete;
  std::string operator/(std::string const &name) const;
};

void write_file(std::string const &path, std::string const &data);
void append_file(std::string const &path, std::string const &data);
std::string read_file(std::string const &path);
// "1\n2\n...N\n", each line prefixed with `prefix`.
std::string numbered_lines(int first, int last,
                           std::string const &prefix = "");

// The directory, for LOCPATH, that holds locale NAME (e.g.
// "de_DE.ISO-8859-1") compiled with localedef from the source INPUT and the
// character map CHARMAP; "" when it cannot be built. Locales are built once
// into the build tree and shared by every test: the first to need one builds
// it while the others wait. A CTest run starts with none and builds them
// all at once in its test "locales".
std::string shared_locale(std::string const &name, std::string const &input,
                          std::string const &charmap);

void sleep_for(double seconds);

// The text for error number ERRNUM that ends the program's diagnostics in
// the C locale.
std::string sys(int errnum);

// Opens the FIFO PATH for writing once a reader has it open, in blocking
// mode; -1 when no reader comes within five seconds.
int open_fifo_writer(std::string const &path);

// The lines of TEXT without their newlines, an unterminated last one too.
std::vector<std::string> split_lines(std::string const &text);

// WORD as one word of a shell command line, whatever its characters.
std::string shell_quote(std::string const &word);

// Runs FN in this process with standard error sent into a pipe, and returns
// what it wrote there (at most a pipe's capacity).
std::string captured_stderr(std::function<void()> const &fn);

}  // namespace rt
