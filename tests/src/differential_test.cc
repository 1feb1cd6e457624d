// Randomized comparison (fixed seed): the sequential paths against a plain
// model of the definitions (last N lines or bytes, from line or byte K on),
// and the seek paths against the sequential ones on the same files.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"
#include "harness_names.h"
#include "model.h"

namespace {

using model::from_byte;
using model::from_line;
using model::last_bytes;
using model::last_lines;

enum Mode { LastLines, LastBytes, FromLine, FromByte };

std::string option(Mode m, uint64_t n)
{
  std::string const v = std::to_string(n);
  switch (m) {
  case LastLines: return "-n" + v;
  case LastBytes: return "-c" + v;
  case FromLine: return "-n+" + v;
  case FromByte: return "-c+" + v;
  }
  return "";
}

std::string model(Mode m, std::string const &s, uint64_t n)
{
  switch (m) {
  case LastLines: return last_lines(s, n);
  case LastBytes: return last_bytes(s, n);
  case FromLine: return from_line(s, n);
  case FromByte: return from_byte(s, n);
  }
  return "";
}

// Runs the program with FD as standard input; bounded by 20 seconds.
Result run_fd(int fd, std::vector<std::string> const &args)
{
  rt::Invocation how;
  how.args = args;
  how.in = rt::In::Descriptor;
  how.input_fd = fd;
  return rt::run(how);
}

Result run_pipe(std::string const &input, std::vector<std::string> const &args)
{
  rt::Invocation how;
  how.args = args;
  how.in = rt::In::Data;
  how.input = input;
  return rt::run(how);
}

struct Gen {
  std::mt19937_64 rng{20261220};

  uint64_t below(uint64_t n)
  {
    return n == 0 ? 0 : rng() % n;
  }

  // Lines of random lengths (empty ones, short ones, ones longer than a
  // buffer), a total size often on or next to a 1024-byte edge, and a
  // random final newline.  PRINTABLE keeps the text fit for a terminal.
  std::string input(bool printable)
  {
    size_t size;
    switch (below(4)) {
    case 0: size = below(40); break;
    case 1: size = 1024 * (1 + below(6)) + below(5) - 2; break;
    case 2: size = 1 + below(12000); break;
    default: size = 1 + below(3000); break;
    }
    std::string s;
    while (s.size() < size) {
      size_t len;
      switch (below(10)) {
      case 0:
      case 1: len = 0; break;
      case 2: len = 100 + below(900); break;
      case 3: len = 1025 + below(2000); break;
      default: len = 1 + below(80); break;
      }
      for (size_t i = 0; i < len; i++)
        s += printable ? static_cast<char>('a' + below(26))
                       : static_cast<char>(below(4) == 0 ? below(256)
                                                         : 'a' + below(26));
      s += '\n';
    }
    s.resize(size);
    if (!s.empty()) {
      if (below(2) == 0)
        s.back() = '\n';
      else if (s.back() == '\n')
        s.back() = 'z';
    }
    return s;
  }

  uint64_t count(Mode m, std::string const &s)
  {
    uint64_t const units =
      m == LastLines || m == FromLine
        ? static_cast<uint64_t>(std::count(s.begin(), s.end(), '\n'))
        : s.size();
    switch (below(8)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return units;
    case 3: return units + 1;
    case 4: return UINT64_C(1) << 63;  // beyond every file offset
    default: return below(units + 3);
    }
  }
};

TEST(Differential, StandardInputPipeAgainstModel)
{
  Gen g;
  for (int i = 0; i < 120; i++) {
    std::string const s = g.input(false);
    for (Mode m : {LastLines, LastBytes, FromLine, FromByte}) {
      uint64_t const n = g.count(m, s);
      SCOPED_TRACE("input " + std::to_string(i) + " ("
                   + std::to_string(s.size()) + " bytes), " + option(m, n));
      Result r = run_pipe(s, {option(m, n)});
      ASSERT_EQ(r.out, model(m, s, n));
      ASSERT_EQ(r.err, "");
      ASSERT_EQ(r.status, 0);
    }
  }
}

// A terminal in canonical mode hands out one piece per read, so random
// piece sizes give random reads, most of them small enough to be packed.
TEST(Differential, TerminalReadsAgainstModel)
{
  Gen g;
  for (int i = 0; i < 40; i++) {
    std::string const s = g.input(true);
    // Pieces end at newlines and at random points; ^D ends the others.
    std::string stream;
    size_t piece = 0, limit = 1 + g.below(g.below(2) ? 1024 : 64);
    for (char c : s) {
      stream += c;
      piece = c == '\n' ? 0 : piece + 1;
      if (piece == limit) {
        stream += '\x04';
        piece = 0;
        limit = 1 + g.below(g.below(2) ? 1024 : 64);
      }
    }
    if (piece != 0)
      stream += '\x04';
    stream += '\x04';
    Mode const m = static_cast<Mode>(g.below(4));
    uint64_t const n = g.count(m, s);
    SCOPED_TRACE("input " + std::to_string(i) + " (" + std::to_string(s.size())
                 + " bytes), " + option(m, n));

    rt::Invocation how;
    how.args = {option(m, n)};
    how.in = rt::In::Pty;
    rt::Child c = rt::start(how);
    rt::quiet_pty(c);
    bool const fed = rt::feed(c, c.in, stream);
    Result r = rt::wait_exit(c);
    ASSERT_TRUE(fed);
    ASSERT_EQ(r.out, model(m, s, n));
    ASSERT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
  }
}

// The same regular files through the seek paths and, with
// ---presume-input-pipe, through the sequential ones; many operands per run.
TEST(Differential, SeekPathsAgainstSequential)
{
  Gen g;
  TempDir dir;
  std::vector<std::string> inputs, names;
  for (int i = 0; i < 60; i++) {
    inputs.push_back(g.input(false));
    names.push_back(dir / ("f" + std::to_string(i)));
    rt::write_file(names.back(), inputs.back());
  }
  int const null = open("/dev/null", O_RDONLY);
  for (Mode m : {LastLines, LastBytes, FromLine, FromByte}) {
    bool const lines = m == LastLines || m == FromLine;
    // A byte count above the largest offset takes the sequential path even
    // for a regular file.  A start position that large is sought, and the
    // file system may refuse the seek, so a smaller one far beyond the end
    // stands for it.
    std::vector<uint64_t> counts = {
      1, 2, m == FromByte ? UINT64_C(1) << 40 : UINT64_C(1) << 63};
    if (m == FromLine || m == FromByte)
      counts.push_back(0);  // without following, 0 from the end exits early
    for (int k = 0; k < 5; k++)
      counts.push_back(lines ? 1 + g.below(300) : 1 + g.below(9000));
    for (uint64_t n : lines ? std::vector<uint64_t>{}
                            : std::vector<uint64_t>{1023, 1024, 1025})
      counts.push_back(n);
    for (uint64_t n : counts) {
      SCOPED_TRACE(option(m, n));
      std::vector<std::string> args = {option(m, n)};
      args.insert(args.end(), names.begin(), names.end());
      Result seek = run_fd(null, args);
      args.insert(args.begin(), "---presume-input-pipe");
      Result seq = run_fd(null, args);
      std::string expected;
      for (size_t i = 0; i < inputs.size(); i++)
        expected += (i ? "\n==> " : "==> ") + names[i] + " <==\n"
                    + model(m, inputs[i], n);
      ASSERT_EQ(seek.out, seq.out);
      ASSERT_EQ(seek.out, expected);
      ASSERT_EQ(seek.err, "");
      ASSERT_EQ(seq.err, "");
      ASSERT_EQ(seek.status, 0);
      ASSERT_EQ(seq.status, 0);
    }
  }
  close(null);
}

}  // namespace
