// Kinds of files and moments that ordinary regular files never show: the
// kernel's pseudo-files, whose size says nothing of what they hold; files
// that shrink between the end probe and the read; read errors on the seek
// paths; names that become a FIFO or a directory while followed; operands
// that appear late; more operands than the soft descriptor limit allows.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "follow_harness.h"
#include "harness.h"
#include "hold.h"
#include "model.h"
#include "strace.h"

namespace {

using rt::Child;
using rt::follow_invocation;
using rt::Invocation;
using rt::kWait;
using rt::Reaper;
using rt::Result;
using rt::sys;
using rt::TempDir;
using Args = std::vector<std::string>;

// This process's argument vector, as /proc shows it: a pseudo-file of size
// 0 whose end offset is 0, and whose content does not change.
std::string const own_cmdline = "/proc/" + std::to_string(getpid())
                                + "/cmdline";

struct PseudoFile {
  std::string path;
  char const *kind;
};

// Each kind of lie: a size of 0 and an end probe that fails; a size of 0
// and an end offset of 0; a page's size for a few bytes.
PseudoFile const kPseudoFiles[] = {
  {"/proc/version", "size 0, no end"},
  {own_cmdline, "size 0, end 0"},
  {"/proc/cmdline", "no end"},
  {"/sys/class/net/lo/mtu", "a page"},
  {"/sys/kernel/mm/transparent_hugepage/enabled", "a page"},
};

// What the pseudo-file holds, read to its end; where the machine has no
// such file, false, and the part of the test is listed as skipped.
bool pseudo_file(PseudoFile const &p, std::string *content)
{
  std::ifstream in(p.path, std::ios::binary);
  std::ostringstream s;
  if (in)
    s << in.rdbuf();
  *content = s.str();
  if (content->empty())
    rt::skipped_part("no " + p.path + " (" + p.kind + ") here");
  return !content->empty();
}

TEST(PseudoFiles, LastLinesAndBytes)
{
  for (auto const &p : kPseudoFiles) {
    SCOPED_TRACE(p.path);
    std::string content;
    if (!pseudo_file(p, &content))
      continue;
    struct Ask {
      Args args;
      std::string out;
    } const asks[] = {
      {{"-c", "3"}, model::last_bytes(content, 3)},
      {{"-c", "20"}, model::last_bytes(content, 20)},
      {{"-c", "100000"}, content},
      {{"-n", "1"}, model::last_lines(content, 1)},
      {{"-n", "2"}, model::last_lines(content, 2)},
    };
    for (auto const &a : asks) {
      SCOPED_TRACE(a.args[0] + " " + a.args[1]);
      Args args = a.args;
      args.push_back(p.path);
      Result r = rt::run(args);
      EXPECT_EQ(r.out, a.out);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
    }
  }
}

// A pseudo-file's status never changes while its size stays below the read
// position: it is idle, written once, with no header again and no
// "file truncated".
TEST(PseudoFiles, FollowedFileIsIdle)
{
  for (auto const &p : kPseudoFiles) {
    SCOPED_TRACE(p.path);
    std::string content;
    if (!pseudo_file(p, &content))
      continue;
    TempDir dir;
    rt::write_file(dir / "g", "g\n");
    struct Case {
      Args args;
      std::string out;
    } const cases[] = {
      {{"-c", "3", p.path}, model::last_bytes(content, 3)},
      {{"-n", "1", p.path, "g"},
       "==> " + p.path + " <==\n" + model::last_lines(content, 1)
         + "\n==> g <==\ng\n"},
    };
    for (auto const &k : cases) {
      SCOPED_TRACE(k.args.size());
      Invocation s;
      s.args = {"-f", "-s", "0.01"};
      s.args.insert(s.args.end(), k.args.begin(), k.args.end());
      s.cwd = dir.path;
      Child c = rt::start(s);
      Reaper reap{c};
      WAIT_OUT(c, k.out);
      // Dozens of passes: each would have written the file again.
      rt::drain(c, 0.3);
      Result r = rt::stop(c);
      EXPECT_EQ(r.out, k.out);
      EXPECT_EQ(r.err, "");
    }
  }
}

// The file is emptied and refilled, shorter, after the end probe and before
// the read that trusts it: the answer is the end of what the file holds
// then, not nothing.  The program is held at that read.
TEST(ShrinkingFile, BetweenTheEndProbeAndTheRead)
{
  std::string const big = rt::numbered_lines(1, 5000, "line ");
  std::string const small = rt::numbered_lines(1, 777, "line ");
  struct Case {
    char const *what;
    Args args;
    int end_seeks;  // the read held comes after this many seeks from the end
    int nth_read;   // and is the Nth after them
    std::string out;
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
        if (rt::seeks(call, SEEK_END))
          end_seeks++;
        return end_seeks >= k.end_seeks && call.entry.nr == SYS_read;
      },
      k.nth_read, [&] { rt::write_file(dir / "big.txt", small); }, 20);
    Result const r = rt::wait_exit(t);
    ASSERT_TRUE(held) << "never came to the read\nerr: " << r.err;
    EXPECT_EQ(r.out, k.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// A file that grows while its status is taken after the initial output:
// what came before the status is read at once, and what came after it is
// no start past the end, so none of it comes out twice.
TEST(GrowingFile, AroundTheStatusAfterTheInitialOutput)
{
  auto const a_status = [](pid_t, rt::Syscall const &call) {
    return rt::takes_status(call);
  };
  auto const a_read = [](pid_t, rt::Syscall const &call) {
    return call.entry.nr == SYS_read;
  };
  for (Args const &args : {Args{"-c", "+1"}, Args{"-n", "+1"}, Args{"-n", "3"},
                           Args{"-c", "3"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    TempDir dir;
    rt::write_file(dir / "log", "x\n");
    Invocation how = follow_invocation(dir, {"-f"});
    how.args.insert(how.args.end(), args.begin(), args.end());
    how.args.push_back("log");
    how.traced = true;
    Child t = rt::start(how);
    Reaper reap{t};
    // After the open, the first status is the extraction's; the second is
    // taken once the initial output is written, and the read after it
    // drains the rest.
    bool const held = rt::hold_at_each(
      t,
      {{[](pid_t p, rt::Syscall const &call) {
          return rt::opens(p, call, "log");
        },
        1, [] {}},
       {a_status, 2, [&] { rt::append_file(dir / "log", "a\n"); }},
       {a_read, 1, [&] { rt::append_file(dir / "log", "b\n"); }}},
      20);
    ASSERT_TRUE(held) << "never came to the status\nerr: " << t.err_buf;
    WAIT_OUT(t, "x\na\nb\n");
    rt::append_file(dir / "log", "c\n");
    WAIT_OUT(t, "x\na\nb\nc\n");
    Result const r = rt::stop(t);
    EXPECT_EQ(r.out, "x\na\nb\nc\n");
    EXPECT_EQ(r.err, "");
  }
}

// A read error on the seek paths fails the run: the backward scan reports
// it and goes on with the next operand; the copy of the last bytes ends the
// run at once.  Either way the status is 1.
TEST(ReadError, OnTheSeekPaths)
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

// ---------------------------------------------------------------------------
// Following names whose kind changes, operands that come late, and many
// operands.

std::string const enoent = sys(ENOENT);

// A FIFO that takes a followed name has no offset to set: it is followed
// like a FIFO operand, and the other file goes on.
TEST(KindChanges, NameBecomesAFifo)
{
  struct Case {
    char const *what;
    bool q_at_start;  // q is a regular file first, else missing
    std::string out;  // before the FIFO
    std::string err;
  } const cases[] = {
    {"missing, then a FIFO", false, "==> a.log <==\na1\n",
     "rendle: cannot open 'q' for reading: " + enoent
       + "\nrendle: 'q' has appeared;  following end of new file\n"},
    {"a regular file, then a FIFO", true,
     "==> a.log <==\na1\n\n==> q <==\nq0\n",
     "rendle: 'q' has been replaced;  following end of new file\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    rt::write_file(dir / "a.log", "a1\n");
    if (k.q_at_start)
      rt::write_file(dir / "q", "q0\n");
    Child c = rt::start(
      follow_invocation(dir, {"-F", "--max-unchanged-stats=0", "a.log", "q"}));
    Reaper reap{c};
    WAIT_OUT(c, k.out);
    ASSERT_EQ(mkfifo((dir / "q.new").c_str(), 0600), 0);
    ASSERT_EQ(rename((dir / "q.new").c_str(), (dir / "q").c_str()), 0);
    WAIT_ERR(c, k.err);
    rt::append_file(dir / "a.log", "a2\n");
    std::string out = k.out + (k.q_at_start ? "\n==> a.log <==\n" : "")
                      + "a2\n";
    WAIT_OUT(c, out);
    int const w = rt::open_fifo_writer(dir / "q");
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, "q1\n", 3), 3);
    out += "\n==> q <==\nq1\n";
    WAIT_OUT(c, out);
    rt::append_file(dir / "a.log", "a3\n");
    out += "\n==> a.log <==\na3\n";
    WAIT_OUT(c, out);
    close(w);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, k.err);
  }
}

// -F keeps trying a missing name, but a name given up never comes back:
// once every name is given up the run ends as -f does.
TEST(KindChanges, NothingLeftToFollowByName)
{
  std::string const cannot =
    ": cannot follow end of this type of file; giving up on this name\n";
  struct Case {
    char const *what;
    std::string operand;
    std::string err;
  } const cases[] = {
    {"a directory", "d",
     "rendle: error reading 'd': " + sys(EISDIR) + "\nrendle: d" + cannot},
    {"a block device", "/dev/loop0", "rendle: /dev/loop0" + cannot},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    struct stat st;
    if (k.operand[0] == '/'
        && (stat(k.operand.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)
            || access(k.operand.c_str(), R_OK) != 0)) {
      rt::skipped_part("no readable block device " + k.operand + " here");
      continue;
    }
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    Invocation s = follow_invocation(dir, {"-F", k.operand});
    s.timeout = kWait;
    Result r = rt::run(s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, k.err + "rendle: no files remaining\n");
    EXPECT_EQ(r.status, 1);
  }
}

// An operand that could not be opened wrote no header, so its first data
// needs one: the file shown last is the one whose header came last.
TEST(KindChanges, LateOperandGetsItsHeader)
{
  for (char const *mode : {"-F", "-f"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    rt::write_file(dir / "a", "a1\n");
    Child c = rt::start(follow_invocation(dir, {mode, "a", "b"}));
    Reaper reap{c};
    std::string const err = "rendle: cannot open 'b' for reading: " + enoent
                            + "\n";
    WAIT_ERR(c, err);
    WAIT_OUT(c, "==> a <==\na1\n");
    rt::write_file(dir / "b", "b1\n");
    std::string const appeared =
      err + "rendle: 'b' has appeared;  following end of new file\n";
    WAIT_ERR(c, appeared);
    std::string out = "==> a <==\na1\n\n==> b <==\nb1\n";
    WAIT_OUT(c, out);
    rt::append_file(dir / "a", "a2\n");
    out += "\n==> a <==\na2\n";
    WAIT_OUT(c, out);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, appeared);
  }
}

// A single operand that was missing at the start would have been read by
// waiting in read(), as a FIFO is; once it is a regular file it is polled,
// so that its truncation is seen and what it holds afterwards written.
TEST(KindChanges, LateSingleOperandIsPolled)
{
  TempDir dir;
  Child c = rt::start(follow_invocation(dir, {"-f", "--retry", "late"}));
  Reaper reap{c};
  std::string err = "rendle: warning: --retry only effective for the initial "
                    "open\nrendle: cannot open 'late' for reading: "
                    + enoent + "\n";
  WAIT_ERR(c, err);
  rt::write_file(dir / "late", "first line\nsecond\n");
  err += "rendle: 'late' has appeared;  following end of new file\n";
  WAIT_ERR(c, err);
  WAIT_OUT(c, "first line\nsecond\n");
  // Emptied and refilled before the next poll.
  ASSERT_EQ(kill(c.pid, SIGSTOP), 0);
  rt::write_file(dir / "late", "ab\n");
  ASSERT_EQ(kill(c.pid, SIGCONT), 0);
  err += "rendle: late: file truncated\n";
  WAIT_ERR(c, err);
  WAIT_OUT(c, "first line\nsecond\nab\n");
  rt::append_file(dir / "late", "cd\n");
  WAIT_OUT(c, "first line\nsecond\nab\ncd\n");
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, "first line\nsecond\nab\ncd\n");
  EXPECT_EQ(r.err, err);
}

// Following holds every operand open: a soft limit below their number is
// raised as far as the hard limit allows, and every operand is written and
// followed.
TEST(ManyOperands, SoftDescriptorLimitIsRaised)
{
  TempDir dir;
  int const n = 300;
  Args args = {"-F", "-n", "1"};
  std::string out;
  for (int i = 1; i <= n; i++) {
    std::string const name = "f" + std::to_string(i);
    rt::write_file(dir / name, "line " + std::to_string(i) + "\n");
    args.push_back(name);
    out += (i == 1 ? "" : "\n") + ("==> " + name + " <==\n") + "line "
           + std::to_string(i) + "\n";
  }
  Invocation s = follow_invocation(dir, args);
  s.shell = "ulimit -Sn 64 && exec \"$0\" \"$@\"";
  s.close_others = true;
  Child c = rt::start(s);
  Reaper reap{c};
  WAIT_OUT(c, out);
  rt::append_file(dir / "f1", "more\n");
  out += "\n==> f1 <==\nmore\n";
  WAIT_OUT(c, out);
  Result r = rt::stop(c);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "");
}

}  // namespace
