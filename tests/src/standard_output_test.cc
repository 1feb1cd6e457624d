// Faults of standard output, black-box: a full device, a closed descriptor,
// a pipe, FIFO or socket whose reader has gone (at the start, in the middle
// of a copy, while following and idle), and the standard descriptors closed
// in every combination.  Each run is checked byte for byte and must end
// with a status, never a crash or a hang; an output whose reader cannot go
// keeps a following run going.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"
#include "strace.h"

namespace {

std::string const write_error_enospc = "rendle: write error: " + sys(ENOSPC)
                                       + "\n";
std::string const write_error_epipe = "rendle: write error: " + sys(EPIPE)
                                      + "\n";
std::string const write_error_ebadf = "rendle: write error: " + sys(EBADF)
                                      + "\n";
// The exit-time close after a writer already failed: the loss is known,
// its error number is not.
std::string const write_error_again = "rendle: write error\n";

// Lines of 100 bytes, more than the 128 KiB output buffer holds.
std::string large_text()
{
  std::string line(99, 'x');
  line += '\n';
  std::string s;
  while (s.size() < 1024 * 1024)
    s += line;
  return s;
}

// ---------------------------------------------------------------------------
// One operand or the help and version texts, the output full or closed: the
// loss is told at exit, a run with nothing to write loses nothing, and a
// failing operand keeps its own message and status.

TEST(StandardOutput, FullOrClosedAtExit)
{
  TempDir dir;
  rt::write_file(dir / "f", "data\n");
  rt::write_file(dir / "empty", "");
  struct Case {
    char const *what;
    Args args;
    Out out;
    std::string err;
    int status;
  } const cases[] = {
    {"a file to /dev/full", {"f"}, Out::Full, write_error_enospc, 1},
    {"a file to a closed output", {"f"}, Out::Closed, write_error_ebadf, 1},
    {"nothing to write, closed", {"empty"}, Out::Closed, "", 0},
    {"a failing operand, closed",
     {"missing"},
     Out::Closed,
     "rendle: cannot open 'missing' for reading: " + sys(ENOENT) + "\n",
     1},
    {"--help to /dev/full", {"--help"}, Out::Full, write_error_enospc, 1},
    {"--version to /dev/full",
     {"--version"},
     Out::Full,
     write_error_enospc,
     1},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    Invocation s;
    s.args = k.args;
    s.cwd = dir.path;
    s.out = k.out;
    Result r = rt::run(s);
    EXPECT_EQ(r.err, k.err);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(rt::read_file(dir / "f"), "data\n")
      << "the operand was written into";
  }
}

// ---------------------------------------------------------------------------
// A standard output that takes nothing: every byte path fails the same way,
// when the output is small enough for the buffer at exit, and at once when
// it is not.

TEST(StandardOutput, FullOnEveryPathIsAWriteError)
{
  TempDir dir;
  std::string const big = large_text();
  rt::write_file(dir / "small", "a\nb\n");
  rt::write_file(dir / "big", big);
  struct Case {
    char const *what;
    Args args;
    In in;
    std::string input;
    std::string err;
  } const cases[] = {
    // Small outputs are lost only when the buffer is flushed at exit.
    {"lines of a pipe", {}, In::Data, "a\nb\n", write_error_enospc},
    {"bytes of a pipe",
     {"-c", "3", "-"},
     In::Data,
     "a\nb\n",
     write_error_enospc},
    {"bytes of a file",
     {"-c", "3", "small"},
     In::Null,
     "",
     write_error_enospc},
    {"from a line of a pipe",
     {"-n", "+2"},
     In::Data,
     "a\nb\n",
     write_error_enospc},
    {"from a byte of a file",
     {"-c", "+2", "small"},
     In::Null,
     "",
     write_error_enospc},
    // Large ones fail in the middle; the exit-time close says so again.
    {"many lines of a file",
     {"-n", "5000", "big"},
     In::Null,
     "",
     write_error_enospc + write_error_again},
    {"many lines of a pipe",
     {"-n", "5000"},
     In::Data,
     big,
     write_error_enospc + write_error_again},
    {"many bytes of a pipe",
     {"-c", "500000", "-"},
     In::Data,
     big,
     write_error_enospc + write_error_again},
    {"all of a pipe",
     {"-c", "+1", "-"},
     In::Data,
     big,
     write_error_enospc + write_error_again},
    {"all of a file",
     {"-n", "+1", "big"},
     In::Null,
     "",
     write_error_enospc + write_error_again},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    Invocation s;
    s.args = c.args;
    s.in = c.in;
    s.input = c.input;
    s.cwd = dir.path;
    s.out = Out::Full;
    Result r = rt::run(s);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

// ---------------------------------------------------------------------------
// A reader that has gone: with SIGPIPE ignored the write fails with EPIPE
// and is reported like any other; by default the signal ends the process.

TEST(StandardOutput, BrokenPipeReportedWhenIgnoredFatalSignalOtherwise)
{
  TempDir dir;
  rt::write_file(dir / "small", "data\n");
  std::string const big = large_text();
  struct Case {
    char const *what;
    Args args;
    In in;
    std::string input;
    std::string err_ignored;
  } const cases[] = {
    {"small output, lost at exit", {"small"}, In::Null, "", write_error_epipe},
    {"large pipe input, lost while copying",
     {"-c", "+1", "-"},
     In::Data,
     big,
     write_error_epipe + write_error_again},
    {"last lines of a large pipe",
     {"-n", "5000"},
     In::Data,
     big,
     write_error_epipe + write_error_again},
  };
  for (auto const &c : cases) {
    for (Sigpipe disposition : {Sigpipe::Ignore, Sigpipe::Default}) {
      bool const ignored = disposition == Sigpipe::Ignore;
      SCOPED_TRACE(std::string(c.what)
                   + (ignored ? ", ignored" : ", default"));
      Invocation s;
      s.args = c.args;
      s.in = c.in;
      s.input = c.input;
      s.cwd = dir.path;
      s.out = Out::BrokenPipe;
      s.sigpipe = disposition;
      Result r = rt::run(s);
      if (ignored) {
        EXPECT_EQ(r.err, c.err_ignored);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.signal, 0);
      } else {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.signal, SIGPIPE);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Standard input, output and error closed in every combination.  An
// operand that took one of those numbers would be read as standard input,
// or be where output and messages go; the program moves it off them.

TEST(StandardOutput, ClosedStandardDescriptorsInEveryCombination)
{
  pid_t const gone = dead_pid();
  // What each run writes with all three open, and what closing changes.
  struct Run {
    char const *what;
    Args args;
    std::string out;
    // Messages of the initial pass when standard input is open / closed.
    std::string err_in_open;
    std::string err_in_closed;
    bool fails;
  };
  std::string const ebadf = sys(EBADF);
  std::string const cannot_open =
    "rendle: cannot open 'missing' for reading: " + sys(ENOENT) + "\n";
  Run const runs[] = {
    {"a file", {"f"}, "data\n", "", "", false},
    {"a missing file, then a file",
     {"missing", "f"},
     "==> f <==\ndata\n",
     cannot_open,
     cannot_open,
     true},
    // Following keeps the operand open while standard input is read: an
    // operand on descriptor 0 would be read twice.
    {"following a file and standard input",
     {"-s", "0.01", "-f", "--pid=" + std::to_string(gone), "f", "-"},
     "==> f <==\ndata\n\n==> standard input <==\n",
     "",
     "rendle: cannot fstat 'standard input': " + ebadf
       + "\nrendle: error reading 'standard input': " + ebadf + "\n",
     false},
  };
  for (auto const &run : runs) {
    for (int closed = 0; closed < 8; closed++) {
      bool const in_closed = closed & 1, out_closed = closed & 2,
                 err_closed = closed & 4;
      SCOPED_TRACE(std::string(run.what) + (in_closed ? ", 0 closed" : "")
                   + (out_closed ? ", 1 closed" : "")
                   + (err_closed ? ", 2 closed" : ""));
      TempDir dir;
      rt::write_file(dir / "f", "data\n");
      Invocation s;
      s.args = run.args;
      s.cwd = dir.path;
      s.in = in_closed ? In::Closed : In::Null;
      s.out = out_closed ? Out::Closed : Out::Capture;
      s.close_err = err_closed;
      s.timeout = kWait;
      bool const follows = run.args.size() > 2;

      std::string err = in_closed ? run.err_in_closed : run.err_in_open;
      if (out_closed)
        // Following, the loop's flush fails first and exits.
        err += follows ? write_error_ebadf + write_error_ebadf
                       : write_error_ebadf;
      else if (follows && in_closed)
        err += "rendle: -: " + ebadf + "\n";  // closing 0 at the end
      int const status = run.fails || out_closed || (follows && in_closed);

      Result r = rt::run(s);
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.out, out_closed ? "" : run.out);
      EXPECT_EQ(r.err, err_closed ? "" : err);
      EXPECT_EQ(r.status, status);
      EXPECT_EQ(rt::read_file(dir / "f"), "data\n");
    }
  }
}

// ---------------------------------------------------------------------------
// While following: a failed flush of the loop ends the run.

TEST(StandardOutput, FullOrClosedWhileFollowing)
{
  struct Case {
    char const *what;
    Out out;
    std::string initial;  // file content before the start
    std::string err;
  };
  // The loop's flush fails first; the exit-time close then finds the
  // stream's error state as well and says so again.
  std::string const enospc = "rendle: write error: " + sys(ENOSPC)
                             + "\nrendle: write error\n";
  std::string const ebadf = "rendle: write error: " + sys(EBADF) + "\n";
  Case const cases[] = {
    {"full, initial output", Out::Full, "a\n", enospc},
    {"full, appended data", Out::Full, "", enospc},
    {"closed, initial output", Out::Closed, "a\n", ebadf + ebadf},
    {"closed, appended data", Out::Closed, "", ebadf + ebadf},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<rt::Step> steps;
    if (k.initial.empty()) {
      // Let the loop go idle with nothing to write before data comes.
      steps = {{.settle = 0.2},
               {.act = rt::append("f", "late\n"),
                .err = k.err,
                .ends = rt::exits_with(1)}};
    } else {
      steps = {{.err = k.err, .ends = rt::exits_with(1)}};
    }
    Out const out = k.out;
    rt::play(
      {.files = {{"f", k.initial}},
       .args = {"-f", "f"},
       .steps = steps,
       .adjust = [out](Invocation &how, TempDir const &) { how.out = out; }});
  }
}

// ---------------------------------------------------------------------------
// The reader of a following run's output leaves while no data comes.  No
// append is given that would end the run by a failed write, so ending at
// all, within a bounded wait, is what each test shows.

// Reads FD until what came ends with WANT, for at most kWait.
bool read_until(int fd, std::string const &want, std::string &got)
{
  for (int i = 0; i < kWait * 100; i++) {
    if (got.size() >= want.size()
        && got.compare(got.size() - want.size(), want.size(), want) == 0)
      return true;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10) == 1) {
      char buf[256];
      ssize_t const n = read(fd, buf, sizeof buf);
      if (n <= 0)
        return false;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  return false;
}

// The kinds of standard output whose reader can go: the test keeps the
// reading side, the program gets the other on descriptor 1.
struct Channel {
  char const *what;
  // Fills ENDS with {the test's reading side, the program's side}.
  bool (*make)(TempDir const &dir, int ends[2]);
};

bool make_pipe(TempDir const &, int ends[2])
{
  return pipe(ends) == 0;
}

bool make_fifo(TempDir const &dir, int ends[2])
{
  std::string const path = dir / "out.fifo";
  if (mkfifo(path.c_str(), 0600) != 0)
    return false;
  ends[0] = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ends[1] = open(path.c_str(), O_WRONLY);
  return ends[0] >= 0 && ends[1] >= 0;
}

bool make_socket(TempDir const &, int ends[2])
{
  return socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0;
}

// `rendle -s 0.05 -f IN` with standard output on a pipe, FIFO or socket
// whose reader leaves once the first line came and nothing more does: the
// run ends as a write to it would have, the signal by default, else the
// failure of the write and status 1, with nothing more at exit.  IN is a
// regular file, polled, or a FIFO whose writer stays, waited on in read.
TEST(StandardOutput, ReaderLeavesAFollowRunWhileIdle)
{
  Channel const channels[] = {
    {"a pipe", make_pipe},
    {"a FIFO", make_fifo},
    {"a socket", make_socket},
  };
  for (bool const fifo_in : {false, true}) {
    for (Channel const &k : channels) {
      for (Sigpipe disposition : {Sigpipe::Default, Sigpipe::Ignore}) {
        bool const ignored = disposition == Sigpipe::Ignore;
        SCOPED_TRACE(std::string(fifo_in ? "FIFO" : "file") + " to " + k.what
                     + (ignored ? ", ignored" : ""));
        std::string const in = fifo_in ? "in.fifo" : "log";
        int ends[2] = {-1, -1};
        auto const make_ends = [&](TempDir const &dir) {
          if (fifo_in) {
            ASSERT_EQ(mkfifo((dir / in).c_str(), 0600), 0);
          } else {
            rt::write_file(dir / in, "READY\n");
          }
          ASSERT_TRUE(k.make(dir, ends)) << strerror(errno);
          fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        };
        auto const onto_the_channel = [&](Invocation &how, TempDir const &) {
          how.shell = "exec \"$0\" \"$@\" >&" + std::to_string(ends[1]) + " "
                      + std::to_string(ends[1]) + ">&-";
          how.sigpipe = disposition;
        };
        // The reader takes what comes and leaves.  For a FIFO, the first
        // writer's end ends the initial pass; the second stays, so that
        // the loop waits in read.
        std::string got;
        auto const reads = [&](std::string const &want) -> rt::Act {
          return [&, want](rt::Scene &) {
            ASSERT_TRUE(read_until(ends[0], want, got))
              << testing::PrintToString(got);
          };
        };
        auto const close_end = [&ends](int i) -> rt::Act {
          return [&ends, i](rt::Scene &) {
            close(ends[i]);
            ends[i] = -1;
          };
        };
        rt::Act const read_and_leave =
          fifo_in ? rt::acts(
            {close_end(1), rt::open_writer(in), rt::write_held(in, "READY\n"),
             rt::close_held(in), reads("READY\n"), rt::open_writer(in),
             rt::write_held(in, "more\n"), reads("more\n"), close_end(0)})
                  : rt::acts({close_end(1), reads("READY\n"), close_end(0)});
        // Run by the shell, the program is named by its path.
        rt::Step const end =
          ignored
            ? rt::Step{.act = read_and_leave,
                       .err = std::string(RENDLE_BIN)
                              + ": write error: " + rt::sys(EPIPE) + "\n",
                       .ends = rt::exits_with(1)}
            : rt::Step{.act = read_and_leave, .ends = rt::dies_of(SIGPIPE)};
        rt::play({.args = {"-f", in},
                  .steps = {end},
                  .setup = make_ends,
                  .adjust = onto_the_channel});
        for (int fd : ends)
          if (fd >= 0)
            close(fd);
      }
    }
  }
}

// A pipe on standard output is watched through the whole pause the user
// asked for: `-s inf` waits on and fails nothing, and `-s 0.05` hands the
// kernel 50 ms each time, not a zero that turns the pause into a busy
// loop.  A 32-bit build must pass a 64-bit time, fortified or not.
TEST(StandardOutput, PipeWatchedForTheWholeInterval)
{
  {
    SCOPED_TRACE("-s inf");
    rt::play({.files = {{"log", "a\n"}},
              .args = {"-f", "log"},
              .steps = {{.out = "a\n"}, {.settle = 0.3}},
              .interval = "inf"});
  }
  SCOPED_TRACE("-s 0.05");
  REQUIRE_STRACE();
  TempDir dir;
  rt::write_file(dir / "log", "a\n");
  Child t = rt::start(
    rt::traced_invocation({"-o", dir / "trace", "-e", "trace=/^p?poll"},
                          {"-f", "-s", "0.05", "log"}, dir.path));
  Reaper reap{t};
  bool const shown = rt::wait_out(t, "a\n");
  std::vector<std::string> pauses;
  for (int waited_ms = 0; shown && pauses.size() < 3 && waited_ms < 5000;
       waited_ms += 20) {
    usleep(20000);
    pauses.clear();
    // A call still under way has no result yet.
    for (std::string const &l : rt::split_lines(rt::read_file(dir / "trace")))
      if (l.find(" = ") != l.npos)
        pauses.push_back(l);
  }
  Result const r = rt::stop(t, SIGKILL);
  ASSERT_TRUE(shown) << "out: " << testing::PrintToString(r.out);
  ASSERT_GE(pauses.size(), 3U) << r.err;
  // Where there is no ppoll, poll waits in milliseconds, and again for
  // what is left should it wake early.
  int whole = 0;
  for (std::string const &call : pauses) {
    bool const is_whole =
      call.find(", 1, {tv_sec=0, tv_nsec=50000000}, NULL, ") != call.npos
      || call.find("], 1, 50)") != call.npos;
    whole += is_whole;
    int ms = 0;
    EXPECT_TRUE(
      is_whole
      || (sscanf(call.c_str(), "poll([{fd=1, events=0}], 1, %d)", &ms) == 1
          && ms > 0 && ms < 50))
      << call;
  }
  EXPECT_GE(whole, 2);
  EXPECT_EQ(r.err, "");
}

// A pipe left for a while and a terminal, a file or /dev/null on standard
// output: the idle run goes on, and what comes later is written.
TEST(StandardOutput, OtherOutputsKeepAnIdleRunGoing)
{
  struct Case {
    char const *what;
    Out out;
    std::string path;  // for Out::File; empty: the test's directory's "out"
  } const cases[] = {
    {"a pipe whose reader stays", Out::Capture, ""},
    {"a regular file", Out::File, ""},
    {"/dev/null", Out::File, "/dev/null"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    // Out of the scenario's directory, to be read once the run is over.
    TempDir kept;
    std::string const path = k.path.empty() ? kept / "out" : k.path;
    bool const captured = k.out == Out::Capture;
    Out const out = k.out;
    rt::play({.files = {{"log", "a\n"}},
              .args = {"-f", "log"},
              .steps = {{.out = captured ? "a\n" : "",
                         .settle = 0.3},  // some idle intervals
                        {.act = rt::append("log", "b\n"),
                         .out = captured ? "b\n" : "",
                         .settle = captured ? 0 : 0.3}},
              .adjust = [out, path](Invocation &how, TempDir const &) {
                how.out = out;
                how.out_path = path;
              }});
    if (k.out == Out::File && k.path.empty()) {
      EXPECT_EQ(rt::read_file(path), "a\nb\n");
    }
  }
}

TEST(StandardOutput, ReaderLeavesAPseudoTerminal)
{
  // A terminal that hangs up is no broken pipe: the run is left to its
  // signal, as before.  Only the master side goes here, and the program
  // has no controlling terminal, so nothing is sent to it.
  int const master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string const slave = ptsname(master);
  std::string got;
  rt::Act const read_and_hang_up = [&](rt::Scene &) {
    bool const came = read_until(master, "a\r\n", got);
    close(master);
    ASSERT_TRUE(came) << testing::PrintToString(got);
  };
  rt::play({.files = {{"log", "a\n"}},
            .args = {"-f", "log"},
            .steps = {{.act = read_and_hang_up}, {.settle = 0.3}},
            .adjust = [&slave](Invocation &how, TempDir const &) {
              how.shell = "exec \"$0\" \"$@\" >" + rt::shell_quote(slave);
            }});
}

}  // namespace
