// The program on regular files, black-box: the last lines by the backward
// scan and the blocks it reads, headers, failing operands and exit
// statuses, a standard input already advanced into its file, a file that
// shrinks between the end probe and the seek or the read, read errors on
// the seek paths, and messages in order with the output.
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"
#include "harness_names.h"
#include "hold.h"
#include "model.h"
#include "strace.h"

namespace {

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

TEST(RegularFiles, LastLines)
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
    cases.push_back({"block edge", s, model::last_lines(s, 10)});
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

TEST(RegularFiles, HeadersBetweenOperandsAndMissingOnes)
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

TEST(RegularFiles, DirectoryOperandFailsOthersStillWritten)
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

TEST(RegularFiles, AdvancedStandardInputCountsOnlyTheRest)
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

TEST(RegularFiles, BackwardScanReadsOnlyTheBlocksItNeeds)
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
  rt::CallLog const t = rt::traced_calls(dir, "openat,read", {dir / "big"});
  ASSERT_EQ(t.status, 0);
  int const fd = rt::opened_fd(t.calls, dir / "big");
  ASSERT_GE(fd, 3);
  std::string const read_prefix = "read(" + std::to_string(fd) + ",";
  int reads = 0;
  bool opened = false;
  for (auto const &l : t.calls) {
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

// The file is emptied and refilled, shorter, after the end probe and before
// the read that trusts it, or before the seek from the end, which it may
// then fail: the answer is the end of what the file holds then, not
// nothing, nor a failed seek.  The program is held at that call.
TEST(RegularFiles, ShrinkingBetweenTheEndProbeAndTheRead)
{
  RT_SKIP_UNDER_EMULATION(
    "the test traces the program's process, which is the emulator's");
  std::string const big = rt::numbered_lines(1, 5000, "line ");
  std::string const small = rt::numbered_lines(1, 777, "line ");
  struct Case {
    char const *what;
    Args args;
    int end_seeks;  // the read held comes after this many seeks from the end
    int nth_read;   // and is the Nth after them
    std::string out;
    // The file refilled with this instead, shorter than the count asked,
    // and at the seek from the end rather than a read.
    std::string refill = "";
  } const cases[] = {
    {"lines, first block", {"-n", "5"}, 1, 1, model::last_lines(small, 5)},
    // 300 lines of over 8 bytes reach back over two blocks.
    {"lines, a later block",
     {"-n", "300"},
     1,
     2,
     model::last_lines(small, 300)},
    {"bytes", {"-c", "20"}, 2, 1, model::last_bytes(small, 20)},
    {"bytes, more than a buffer",
     {"-c", "3000"},
     2,
     1,
     model::last_bytes(small, 3000)},
    {"bytes, fewer than asked by the seek from the end",
     {"-c", "3000"},
     2,
     0,
     "fifty bytes, all that the file holds after all..\n",
     "fifty bytes, all that the file holds after all..\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    rt::write_file(dir / "big.txt", big);
    Invocation how;
    how.args = k.args;
    how.args.push_back("big.txt");
    how.cwd = dir.path;
    how.traced = true;
    Child t = rt::start(how);
    Reaper reap{t};
    int end_seeks = 0;
    bool const held = rt::hold_at(
      t,
      [&](pid_t, rt::Syscall const &call) {
        if (!rt::seeks(call, SEEK_END))
          return k.nth_read != 0 && end_seeks >= k.end_seeks
                 && call.entry.nr == SYS_read;
        return ++end_seeks == k.end_seeks && k.nth_read == 0;
      },
      k.nth_read == 0 ? 1 : k.nth_read,
      [&] {
        rt::write_file(dir / "big.txt", k.refill.empty() ? small : k.refill);
      },
      20);
    Result const r = rt::wait_exit(t);
    ASSERT_TRUE(held) << "never came to the read\nerr: " << r.err;
    EXPECT_EQ(r.out, k.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// A read error on the seek paths fails the run: the backward scan reports
// it and goes on with the next operand; the copy of the last bytes ends the
// run at once.  Either way the status is 1.
TEST(RegularFiles, ReadErrorOnTheSeekPaths)
{
  REQUIRE_STRACE();
  std::string const eio = sys(EIO);
  std::string const f = rt::numbered_lines(1, 500, "f ");
  struct Case {
    char const *what;
    Args args;
    int nth;  // the failing read of f, counted from its first
    std::string out;
    bool fatal;
  } const cases[] = {
    {"first block of the backward scan", {"-n", "3"}, 1, "==> f <==\n", false},
    {"a later block", {"-n", "300"}, 2, "==> f <==\n", false},
    {"the last bytes", {"-c", "3"}, 1, "==> f <==\n", true},
    {"the copy after the first buffer",
     {"-c", "2000"},
     2,
     "==> f <==\n" + model::last_bytes(f, 2000).substr(0, 1024),
     true},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    rt::write_file(dir / "f", f);
    rt::write_file(dir / "g", "g\n");
    Args args = k.args;
    args.insert(args.end(), {"f", "g"});
    auto const [first, fd] = rt::first_call_under(dir, "read", args);
    ASSERT_GT(first, 0) << "f is never read";
    auto const r = rt::with_fault(dir, "read", first + k.nth - 1, args);
    EXPECT_EQ(r.out, k.out + (k.fatal ? "" : "\n==> g <==\ng\n"));
    EXPECT_EQ(r.err,
              std::string(RENDLE_BIN) + ": error reading 'f': " + eio + "\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(RegularFiles, DiagnosticsFollowEverythingWrittenBefore)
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
