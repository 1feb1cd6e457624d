// The program on regular files, black-box: the last lines by the backward
// scan and the blocks it reads, headers, failing operands and exit
// statuses, a standard input already advanced into its file, the closing
// of standard output (full, closed, its number never taken by an operand),
// and messages in order with the output.
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "harness.h"
#include "strace.h"

namespace {

using rt::In;
using rt::Invocation;
using rt::Out;
using rt::Result;
using rt::TempDir;

struct LastLinesCase {
  char const *what;
  std::string content;
  std::string expected;
};

std::string block_text(size_t size)
{
  // Lines of 10 bytes ("nnnnnnnnn\n") cut to SIZE.
  std::string s;
  for (int i = 0; s.size() < size; i++) {
    char line[16];
    snprintf(line, sizeof line, "%09d\n", i);
    s += line;
  }
  s.resize(size);
  return s;
}

std::string last_lines(std::string const &s, size_t n)
{
  // The model: an unterminated last line counts as a line.
  size_t pos = s.size();
  if (pos > 0 && s[pos - 1] != '\n')
    n--;
  size_t p = pos;
  while (p > 0) {
    size_t nl = s.rfind('\n', p - 1);
    if (nl == std::string::npos)
      return s;
    if (n == 0)
      return s.substr(nl + 1);
    n--;
    p = nl;
  }
  return s;
}

TEST(LastLines, RegularFiles)
{
  std::vector<LastLinesCase> cases = {
    {"empty", "", ""},
    {"one line", "a\n", "a\n"},
    {"no newline at all", "abc", "abc"},
    {"unterminated last line counts", rt::numbered_lines(1, 12) + "last",
     rt::numbered_lines(4, 12) + "last"},
    {"fewer lines than asked", rt::numbered_lines(1, 3),
     rt::numbered_lines(1, 3)},
    {"exactly ten", rt::numbered_lines(1, 10), rt::numbered_lines(1, 10)},
    {"eleven", rt::numbered_lines(1, 11), rt::numbered_lines(2, 11)},
    {"only newlines", std::string(30, '\n'), std::string(10, '\n')},
    {"one very long line", std::string(5000, 'x') + "\n",
     std::string(5000, 'x') + "\n"},
    {"long lines",
     std::string(3000, 'a') + "\n" + std::string(3000, 'b') + "\n",
     std::string(3000, 'a') + "\n" + std::string(3000, 'b') + "\n"},
  };
  for (size_t size : {1023, 1024, 1025, 2047, 2048, 2049, 3073}) {
    std::string s = block_text(size);
    cases.push_back({"block edge", s, last_lines(s, 10)});
  }
  TempDir dir;
  for (auto const &c : cases) {
    SCOPED_TRACE(std::string(c.what) + " size "
                 + std::to_string(c.content.size()));
    rt::write_file(dir / "f", c.content);
    Result r = rt::run({dir / "f"});
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(LastLines, HeadersBetweenOperandsAndMissingOnes)
{
  TempDir dir;
  rt::write_file(dir / "a", "a1\na2\n");
  rt::write_file(dir / "b", "b1\n");
  Result r = rt::run({dir / "missing", dir / "a", dir / "gone", dir / "b"});
  EXPECT_EQ(r.out, "==> " + dir / "a" + " <==\na1\na2\n\n==> " + dir / "b"
                     + " <==\nb1\n");
  EXPECT_EQ(r.err, "rendle: cannot open '" + dir / "missing"
                     + "' for reading: No such file or directory\n"
                       "rendle: cannot open '"
                     + dir / "gone"
                     + "' for reading: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

TEST(LastLines, DirectoryOperandFailsOthersStillWritten)
{
  TempDir dir;
  rt::write_file(dir / "a", "x\n");
  Result r = rt::run({dir.path, dir / "a"});
  EXPECT_EQ(r.out,
            "==> " + dir.path + " <==\n\n==> " + dir / "a" + " <==\nx\n");
  EXPECT_EQ(r.err,
            "rendle: error reading '" + dir.path + "': Is a directory\n");
  EXPECT_EQ(r.status, 1);
}

TEST(LastLines, AdvancedStandardInputCountsOnlyTheRest)
{
  TempDir dir;
  rt::write_file(dir / "f", rt::numbered_lines(1, 30));
  Invocation s;
  s.in = In::File;
  s.input = dir / "f";
  // Offset inside line 25 ("25\n" starts at 9*2 + 15*3 = 63).
  s.input_offset = 63 + 1;
  Result r = rt::run(s);
  EXPECT_EQ(r.out, "5\n" + rt::numbered_lines(26, 30));
  EXPECT_EQ(r.status, 0);
  // At the very end nothing is left.
  s.input_offset = static_cast<off_t>(rt::numbered_lines(1, 30).size());
  r = rt::run(s);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
}

TEST(StandardOutput, FullDeviceIsAWriteError)
{
  TempDir dir;
  rt::write_file(dir / "f", "data\n");
  Invocation s;
  s.args = {dir / "f"};
  s.out = Out::Full;
  Result r = rt::run(s);
  EXPECT_EQ(r.err, "rendle: write error: No space left on device\n");
  EXPECT_EQ(r.status, 1);
}

TEST(StandardOutput, ClosedAndSomethingToWrite)
{
  TempDir dir;
  rt::write_file(dir / "f", "data\n");
  Invocation s;
  s.args = {dir / "f"};
  s.out = Out::Closed;
  Result r = rt::run(s);
  EXPECT_EQ(r.err, "rendle: write error: Bad file descriptor\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(rt::read_file(dir / "f"), "data\n")
    << "the operand was written into";
}

TEST(StandardOutput, ClosedAndNothingToWrite)
{
  TempDir dir;
  rt::write_file(dir / "empty", "");
  Invocation s;
  s.args = {dir / "empty"};
  s.out = Out::Closed;
  Result r = rt::run(s);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(StandardOutput, ClosedWithFailingOperandKeepsItsStatus)
{
  TempDir dir;
  Invocation s;
  s.args = {dir / "missing"};
  s.out = Out::Closed;
  Result r = rt::run(s);
  EXPECT_EQ(r.err, "rendle: cannot open '" + dir / "missing"
                     + "' for reading: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace

namespace {

// Runs the program under strace: its exit status and the trace's lines.
struct Trace {
  int status;
  std::vector<std::string> lines;
};

Trace traced_run(TempDir const &dir, std::string const &args,
                 std::string const &redirections)
{
  std::string trace = dir / "trace";
  // The leak checker of an instrumented build refuses to run under a tracer.
  std::string cmd = "LC_ALL=C ASAN_OPTIONS=detect_leaks=0 strace -o '" + trace
                    + "' -e trace=openat,read,lseek,close,fcntl "
                    + rt::shell_quote(RENDLE_BIN) + " " + args + " "
                    + redirections;
  int rc = system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1,
          rt::split_lines(rt::read_file(trace))};
}

TEST(BackwardScan, ReadsOnlyTheBlocksItNeeds)
{
  REQUIRE_STRACE();
  TempDir dir;
  // Over 8 MiB of 100-byte lines: the last 10 lines lie in the last 2 blocks.
  std::string line(99, 'x');
  line += '\n';
  std::string content;
  content.reserve(8 << 20);
  while (content.size() < (8u << 20))
    content += line;
  rt::write_file(dir / "big", content);
  Trace t = traced_run(dir, "'" + dir / "big" + "'", ">/dev/null");
  ASSERT_EQ(t.status, 0);
  int const fd = rt::opened_fd(t.lines, dir / "big");
  ASSERT_GE(fd, 3);
  std::string const read_prefix = "read(" + std::to_string(fd) + ",";
  int reads = 0;
  bool opened = false;
  for (auto const &l : t.lines) {
    // Before the operand is open, the same number serves the loader.
    opened = opened || l.rfind("openat(AT_FDCWD, \"" + dir / "big", 0) == 0;
    if (!opened || l.rfind(read_prefix, 0) != 0)
      continue;
    reads++;
    // The requested size is the last argument before ")".
    size_t close_paren = l.rfind(')');
    size_t comma = l.rfind(',', close_paren);
    long asked = std::stol(l.substr(comma + 1, close_paren - comma - 1));
    EXPECT_LE(asked, 1024) << l;
  }
  EXPECT_GE(reads, 1);
  // Two blocks backwards, then the short end piece copied forward again.
  EXPECT_LE(reads, 3) << "the scan must read only the blocks it needs";
}

TEST(SafeDescriptors, ClosedStandardOutputIsNeverReused)
{
  REQUIRE_STRACE();
  TempDir dir;
  rt::write_file(dir / "f", "one\ntwo\n");
  Trace t =
    traced_run(dir, "'" + dir / "f" + "'", ">&- 2>'" + dir / "err" + "'");
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(rt::read_file(dir / "err"),
            std::string(RENDLE_BIN) + ": write error: Bad file descriptor\n");
  // The open may return 1, but the file is moved off it before any read.
  bool opened = false;
  bool read_operand = false;
  for (auto const &l : t.lines) {
    opened = opened || l.rfind("openat(AT_FDCWD, \"" + dir / "f", 0) == 0;
    if (!opened)
      continue;
    EXPECT_NE(l.rfind("read(1,", 0), 0u)
      << "the operand is read through descriptor 1";
    read_operand = read_operand
                   || l.find("\"one\\ntwo\\n\"") != std::string::npos;
  }
  EXPECT_TRUE(read_operand);
  EXPECT_EQ(rt::read_file(dir / "f"), "one\ntwo\n");
}

}  // namespace

namespace {

TEST(Diagnostics, FollowEverythingWrittenBefore)
{
  TempDir dir;
  rt::write_file(dir / "a", "a\n");
  rt::write_file(dir / "b", "b\n");
  std::string cmd = "cd '" + dir.path + "' && LC_ALL=C "
                    + rt::shell_quote(RENDLE_BIN) + " a missing b >both 2>&1";
  int rc = system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_EQ(
    rt::read_file(dir / "both"),
    "==> a <==\na\n" + std::string(RENDLE_BIN)
      + ": cannot open 'missing' for reading: No such file or directory\n"
        "\n==> b <==\nb\n");
}

}  // namespace
