// Faults from outside, black-box: a full or vanished standard output, the
// standard descriptors closed, too few descriptors, too little memory, and
// files beyond 4 GiB.  Each run is checked byte for byte and must end
// with a status, never a crash or a hang.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "follow_harness.h"
#include "harness.h"

#if defined(__SANITIZE_ADDRESS__)
#define RENDLE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RENDLE_TEST_ASAN 1
#endif
#endif

namespace {

using rt::Child;
using rt::dead_pid;
using rt::In;
using rt::Invocation;
using rt::kWait;
using rt::Out;
using rt::Reaper;
using rt::Result;
using rt::Sigpipe;
using rt::sys;
using rt::TempDir;

using Args = std::vector<std::string>;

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
// A standard output that takes nothing: every byte path fails the same way,
// when the output is small enough for the buffer at exit, and at once when
// it is not.

TEST(FullOutput, EveryPathReportsTheWriteError)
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

TEST(BrokenPipe, ReportedWhenIgnoredFatalSignalOtherwise)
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

TEST(ClosedStandardDescriptors, EveryCombination)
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
// Too few descriptors: a followed operand keeps its descriptor, so with a
// low limit a later one cannot be opened.  That one is reported, the
// others are still written.

TEST(DescriptorLimit, FailingOperandReportedOthersWritten)
{
  pid_t const gone = dead_pid();
  std::string const emfile = sys(EMFILE);
  struct Case {
    char const *what;
    In in;
    rlim_t limit;
    std::string out;
    std::string err;
  } const cases[] = {
    // 0-2, a on 3, b on 4: c finds no number left; standard input needs
    // none.
    {"a plain open fails", In::Data, 5,
     "==> a <==\na\n\n==> b <==\nb\n\n==> standard input <==\nin\n",
     "rendle: cannot open 'c' for reading: " + emfile + "\n"},
    // The open itself gets the free 0, but no number above 2 is left to
    // move it to.
    {"moving off descriptor 0 fails", In::Closed, 4,
     "==> a <==\na\n\n==> standard input <==\n",
     "rendle: cannot open 'b' for reading: " + emfile
       + "\nrendle: cannot open 'c' for reading: " + emfile
       + "\nrendle: cannot fstat 'standard input': " + sys(EBADF)
       + "\nrendle: error reading 'standard input': " + sys(EBADF)
       + "\nrendle: -: " + sys(EBADF) + "\n"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (char const *name : {"a", "b", "c"})
      rt::write_file(dir / name, std::string(name) + "\n");
    Invocation s;
    s.args = {"-s", "0.01", "-f", "--pid=" + std::to_string(gone),
              "a",  "b",    "c",  "-"};
    s.cwd = dir.path;
    s.in = c.in;
    s.input = "in\n";
    s.limits = {{RLIMIT_NOFILE, c.limit}};
    s.close_others = true;  // the limits count on no others
#ifdef RENDLE_TEST_ASAN
    // The leak checker needs descriptors of its own at exit, and waits for
    // them forever.
    s.env = {"LSAN_OPTIONS=detect_leaks=0"};
#endif
    s.timeout = kWait;
    Result r = rt::run(s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

TEST(DescriptorLimit, FailedReopenKeepsFollowingTheOpenFile)
{
  // Following by name re-opens an idle file to compare it with the name.
  // With no descriptor left for that, the file still open is all that is
  // known: dropping it and taking it back as "accessible" would write its
  // whole content again on every round.
  TempDir dir;
  rt::write_file(dir / "a", "a\n");
  rt::write_file(dir / "b", "b\n");
  Invocation s;
  s.args = {"-F", "-s", "0.02", "--max-unchanged-stats=1", "a", "b"};
  s.cwd = dir.path;
  s.limits = {{RLIMIT_NOFILE, 5}};  // 0-2, a on 3, b on 4
  s.close_others = true;
  Child c = rt::start(s);
  Reaper reap{c};
  std::string out = "==> a <==\na\n\n==> b <==\nb\n";
  WAIT_OUT(c, out);
  rt::drain(c, 0.3);  // a good number of re-checks
  EXPECT_EQ(c.out_buf, out);
  rt::append_file(dir / "a", "more\n");
  out += "\n==> a <==\nmore\n";
  WAIT_OUT(c, out);
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "");
}

// ---------------------------------------------------------------------------
// Too little memory: a count that makes a pipe's data pile up ends with the
// allocator's message, not a crash; a file needs no memory for the same
// count.

TEST(MemoryLimit, HugeCountOnAPipeIsMemoryExhausted)
{
#ifdef RENDLE_TEST_ASAN
  // A skip of this build alone, not a failure under CI: the plain build of
  // the same run checks it.
  GTEST_SKIP() << "the address sanitizer cannot run under an address-space "
                  "limit";
#endif
  // Far below what 24 MiB of input held in memory takes, far above what
  // the program needs to start.
  rlim_t const limit = 12 << 20;
  std::string line(99, 'x');
  line += '\n';
  std::string input;
  input.reserve(24 << 20);
  while (input.size() < (24 << 20))
    input += line;
  TempDir dir;
  rt::write_file(dir / "f", "a\nb\n");
  struct Case {
    char const *what;
    Args args;
    In in;
    std::string out;
    std::string err;
    int status;
  } const cases[] = {
    {"lines",
     {"-n", "100000000"},
     In::Data,
     "",
     "rendle: memory exhausted\n",
     1},
    {"bytes",
     {"-c", "100000000000", "-"},
     In::Data,
     "",
     "rendle: memory exhausted\n",
     1},
    // The same limit is no obstacle otherwise.
    {"few lines", {"-n", "3"}, In::Data, line + line + line, "", 0},
    {"few bytes", {"-c", "2", "-"}, In::Data, "x\n", "", 0},
    {"a file", {"-n", "100000000", "f"}, In::Null, "a\nb\n", "", 0},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    Invocation s;
    s.args = c.args;
    s.in = c.in;
    if (c.in == In::Data)
      s.input = input;
    s.cwd = dir.path;
    s.limits = {{RLIMIT_AS, limit}};
    Result r = rt::run(s);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// ---------------------------------------------------------------------------
// Offsets past 4 GiB, on a sparse file with its data at the end.  Output
// goes to a file whose size is capped, so an offset cut to 32 bits, which
// would write gigabytes of the hole, fails fast instead.

constexpr off_t kGiB = off_t{1} << 30;

TEST(LargeFile, OffsetsBeyondFourGiB)
{
  TempDir dir;
  std::string const path = dir / "sparse";
  std::string const data = "\nfirst\nlast\nend\n";
  // Not a multiple of the block size, so the backward scan's first block
  // is a short one.
  off_t const data_at = 5 * kGiB + 1000;
  {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    bool const made = ftruncate(fd, data_at) == 0
                      && pwrite(fd, data.data(), data.size(), data_at)
                           == static_cast<ssize_t>(data.size());
    close(fd);
    if (!made)
      RT_CANNOT_RUN("no sparse file of 5 GiB here: " << strerror(errno));
  }
  off_t const size = data_at + static_cast<off_t>(data.size());
  struct Case {
    char const *what;
    Args args;
    std::string out;
  } const cases[] = {
    {"last bytes", {"-c", "9"}, "last\nend\n"},
    {"last bytes reaching into the hole",
     {"-c", "17"},
     std::string(1, '\0') + data},
    {"last lines", {"-n", "2"}, "last\nend\n"},
    {"last lines up to the hole's end", {"-n", "3"}, "first\nlast\nend\n"},
    {"from a byte beyond 2^32",
     {"-c", "+" + std::to_string(size - 8)},
     "last\nend\n"},
    {"from the first byte of the data",
     {"-c", "+" + std::to_string(data_at + 1)},
     data},
    {"from a byte past the end", {"-c", "+" + std::to_string(size + 5)}, ""},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    Invocation s;
    s.args = c.args;
    s.args.push_back(path);
    s.out = Out::File;
    s.out_path = dir / "out";
    s.limits = {{RLIMIT_FSIZE, 1 << 20}};
    s.timeout = kWait;
    Result r = rt::run(s);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rt::read_file(dir / "out"), c.out);
  }

  // The read position kept for following is past 4 GiB as well.
  Invocation s;
  s.args = {"-s", "0.05", "-c", "4", "-f", path};
  Child c = rt::start(s);
  Reaper reap{c};
  WAIT_OUT(c, "end\n");
  rt::append_file(path, "more\n");
  WAIT_OUT(c, "end\nmore\n");
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, "end\nmore\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
