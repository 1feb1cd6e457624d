// The program on input it cannot seek in (pipes, FIFOs, a terminal, any
// file with ---presume-input-pipe) and with counts from the start,
// black-box: exact bytes written, edges of the 1024-byte reads, read errors
// and their status.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"
#include "harness_names.h"
#include "model.h"

namespace {

// Printable text of SIZE bytes with a newline every LINE bytes.
std::string text(size_t size, size_t line = 10)
{
  std::string s;
  for (size_t i = 0; i < size; i++)
    s += (i + 1) % line == 0 ? '\n' : static_cast<char>('a' + i % 26);
  return s;
}

using model::from_byte;
using model::from_line;
using model::last_bytes;
using model::last_lines;

// Runs the program with descriptor FD as its standard input, so that the
// test keeps its own view of that open file (offset, pipe contents).
Result run_with_stdin(int fd, std::vector<std::string> args)
{
  Invocation how;
  how.args = std::move(args);
  how.in = In::Descriptor;
  how.input_fd = fd;
  return rt::run(how);
}

// Terminal input in canonical mode: each read returns at most up to the
// next newline or end-of-file character, so the reads the program gets
// are exactly the pieces below (a piece not ending in a newline is ended
// by ^D).  The text must stay printable.
std::string pty_stream(std::vector<std::string> const &pieces)
{
  std::string s;
  for (auto const &p : pieces) {
    s += p;
    if (p.empty() || p.back() != '\n')
      s += '\x04';
  }
  return s + '\x04';  // ^D at the start of a line: end of input
}

Result run_on_pty(std::vector<std::string> args,
                  std::vector<std::string> const &pieces)
{
  Invocation s;
  s.args = std::move(args);
  s.in = In::Pty;
  rt::Child c = rt::start(s);
  rt::quiet_pty(c);
  EXPECT_TRUE(feed(c, c.in, pty_stream(pieces)));
  return rt::wait_exit(c);
}

// Splits S into pieces of the given sizes (the last size repeats).
std::vector<std::string> split(std::string const &s, std::vector<size_t> sizes)
{
  std::vector<std::string> v;
  size_t off = 0;
  for (size_t i = 0; off < s.size(); i++) {
    size_t const n = sizes[i < sizes.size() ? i : sizes.size() - 1];
    v.push_back(s.substr(off, n));
    off += n;
  }
  return v;
}

struct Case {
  std::vector<std::string> args;
  std::string input;
  std::string expected;
};

std::vector<Case> sequential_cases()
{
  std::string const t3000 = text(3000);
  std::string const long_first = std::string(1023, 'x') + "\n" + text(100);
  std::vector<Case> cases = {
    // Empty input, for every kind of count.
    {{"-n3"}, "", ""},
    {{"-c3"}, "", ""},
    {{"-n+2"}, "", ""},
    {{"-c+2"}, "", ""},
    // No newline at all: one unterminated line.
    {{"-n1"}, "abc", "abc"},
    {{"-n5"}, std::string(3000, 'z'), std::string(3000, 'z')},
    // An unterminated last line counts, and gets no newline added.
    {{"-n2"}, "a\nb\nc", "b\nc"},
    {{"-n1"}, "a\nb\n", "b\n"},
    {{"-n+3"}, "a\nb\nc", "c"},
    {{"-n+4"}, "a\nb\nc", ""},
    {{"-n+1"}, "a\nb\nc", "a\nb\nc"},
    // Counts larger than the input.
    {{"-n100"}, "1\n2\n3\n", "1\n2\n3\n"},
    {{"-c100"}, "0123456789", "0123456789"},
    {{"-n+100"}, "1\n2\n3\n", ""},
    {{"-c+100"}, "0123456789", ""},
    {{"-c+11"}, "0123456789", ""},
    {{"-c+10"}, "0123456789", "9"},
    // Only newlines.
    {{"-n3"}, std::string(2000, '\n'), "\n\n\n"},
    {{"-n+1999"}, std::string(2000, '\n'), "\n\n"},
    // The units to skip end exactly at the end of a read.
    {{"-c+1025"}, t3000, t3000.substr(1024)},
    {{"-n+2"}, long_first, text(100)},
    // Lines longer than a buffer.
    {{"-n2"},
     std::string(2500, 'a') + "\n" + std::string(1500, 'b') + "\n" + "c\n",
     std::string(1500, 'b') + "\nc\n"},
    {{"-n2"}, "a\n" + std::string(5000, 'b'), "a\n" + std::string(5000, 'b')},
  };
  // Inputs and counts on and around the 1024-byte edges.
  for (size_t size : {1023, 1024, 1025, 2047, 2048, 2049, 4097}) {
    std::string const s = text(size);
    for (size_t n : {1, 1023, 1024, 1025, 2048}) {
      cases.push_back({{"-c" + std::to_string(n)}, s, last_bytes(s, n)});
      cases.push_back({{"-c+" + std::to_string(n)}, s, from_byte(s, n)});
    }
    for (size_t n : {1, 102, 103, 205, 1000}) {
      cases.push_back({{"-n" + std::to_string(n)}, s, last_lines(s, n)});
      cases.push_back({{"-n+" + std::to_string(n)}, s, from_line(s, n)});
    }
  }
  // Inputs of several buffers whose lines cross the buffer edges, with
  // counts of what the buffers after each edge hold and one either side:
  // the oldest buffer held goes back into use only once none of it is
  // needed, and one more line or byte is in it.
  struct Shape {
    size_t size;
    size_t line;
  };
  for (Shape const shape :
       {Shape{3070, 10}, Shape{4100, 10}, Shape{5117, 7}, Shape{5000, 9}}) {
    std::string const s = text(shape.size, shape.line);
    for (size_t edge = 1024; edge < s.size(); edge += 1024) {
      std::string const after = s.substr(edge);
      size_t const lines = static_cast<size_t>(
        std::count(after.begin(), after.end(), '\n') + (s.back() != '\n'));
      for (size_t n : {lines - 1, lines, lines + 1})
        cases.push_back({{"-n" + std::to_string(n)}, s, last_lines(s, n)});
      for (size_t n : {after.size() - 1, after.size(), after.size() + 1})
        cases.push_back({{"-c" + std::to_string(n)}, s, last_bytes(s, n)});
    }
  }
  return cases;
}

TEST(Sequential, StandardInputPipe)
{
  for (auto const &c : sequential_cases()) {
    SCOPED_TRACE(c.args[0] + " on " + std::to_string(c.input.size())
                 + " bytes");
    Invocation s;
    s.args = c.args;
    s.in = In::Data;
    s.input = c.input;
    Result r = rt::run(s);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Sequential, PresumedPipeOnRegularFile)
{
  TempDir dir;
  for (auto const &c : sequential_cases()) {
    SCOPED_TRACE(c.args[0] + " on " + std::to_string(c.input.size())
                 + " bytes");
    rt::write_file(dir / "f", c.input);
    std::vector<std::string> args = c.args;
    args.push_back("---presume-input-pipe");
    args.push_back(dir / "f");
    Result r = rt::run(args);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// Terminal reads of chosen sizes: one byte per read, reads landing exactly
// on the buffer edges, a read of exactly 1024 bytes after small ones.
TEST(Sequential, TerminalReadsOfChosenSizes)
{
  struct PtyCase {
    std::vector<size_t> sizes;
    size_t length;
  };
  std::vector<PtyCase> const cases = {
    {{1}, 2100},                 // one byte per read across two edges
    {{1024}, 3072},              // every read a full buffer
    {{1023, 1, 1024}, 3072},     // a packed buffer closes at 1023 bytes
    {{1, 1024, 1023, 2}, 3000},  // 1024 after a small read
    {{512, 511, 1}, 4000},
    {{7}, 2500},
  };
  for (auto const &pc : cases) {
    // No newline inside a piece except at its end, so that the pieces are
    // the reads.
    std::string const s = text(pc.length, 0x7fffffff);
    std::vector<std::string> pieces = split(s, pc.sizes);
    // Every third piece ends a line.
    std::string input;
    for (size_t i = 0; i < pieces.size(); i++) {
      if (i % 3 == 2)
        pieces[i].back() = '\n';
      input += pieces[i];
    }
    struct Run {
      std::string arg;
      std::string expected;
    };
    for (auto const &run : std::vector<Run>{
           {"-n2", last_lines(input, 2)},
           {"-n1", last_lines(input, 1)},
           {"-n+3", from_line(input, 3)},
           {"-c1025", last_bytes(input, 1025)},
           {"-c1", last_bytes(input, 1)},
           {"-c+1024", from_byte(input, 1024)},
         }) {
      SCOPED_TRACE(run.arg + ", first piece " + std::to_string(pc.sizes[0])
                   + ", " + std::to_string(pc.length) + " bytes");
      Result r = run_on_pty({run.arg}, pieces);
      EXPECT_EQ(r.out, run.expected);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
    }
  }
}

TEST(Sequential, PipeWrittenByteByByte)
{
  std::string const s = text(2100, 37) + "last";
  struct Run {
    char const *arg;
    std::string expected;
  } const runs[] = {
    {"-n3", last_lines(s, 3)},
    {"-c1030", last_bytes(s, 1030)},
  };
  for (auto const &run : runs) {
    SCOPED_TRACE(run.arg);
    Invocation how;
    how.args = {run.arg};
    how.in = In::Pipe;
    rt::Child c = rt::start(how);
    size_t written = 0;
    for (char ch : s) {
      if (write(c.in, &ch, 1) != 1)
        break;
      written++;
      sched_yield();
    }
    EXPECT_EQ(written, s.size());
    close(c.in);
    c.in = -1;
    Result r = rt::wait_exit(c);
    EXPECT_EQ(r.out, run.expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Sequential, FifoOperand)
{
  TempDir dir;
  std::string const fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string const s = text(5000, 13);
  struct Run {
    char const *arg;
    std::string expected;
  } const runs[] = {
    {"-n4", last_lines(s, 4)},
    {"-c1500", last_bytes(s, 1500)},
    {"-n+300", from_line(s, 300)},
    {"-c+2049", from_byte(s, 2049)},
  };
  for (auto const &run : runs) {
    SCOPED_TRACE(run.arg);
    Invocation how;
    how.args = {run.arg, fifo};
    rt::Child c = rt::start(how);
    int w = -1;
    // The open succeeds once the program has opened the reading end.
    for (int i = 0; i < 1000 && w < 0; i++) {
      w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (w < 0)
        rt::drain(c, 0.01);
    }
    if (w < 0) {
      ADD_FAILURE() << "the program never opened the FIFO";
      rt::stop(c, SIGKILL);
      continue;
    }
    EXPECT_TRUE(feed(c, w, s));
    close(w);
    Result r = rt::wait_exit(c);
    EXPECT_EQ(r.out, run.expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Sequential, StandardInputFromFifo)
{
  TempDir dir;
  std::string const fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string const s = text(6000, 21);
  struct Run {
    char const *arg;
    std::string expected;
  } const runs[] = {
    {"-n3", last_lines(s, 3)},
    {"-c2000", last_bytes(s, 2000)},
    {"-n+250", from_line(s, 250)},
    {"-c+1", s},
  };
  for (auto const &run : runs) {
    SCOPED_TRACE(run.arg);
    int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    int w = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(rd, 0);
    ASSERT_GE(w, 0);
    fcntl(rd, F_SETFL, fcntl(rd, F_GETFL) & ~O_NONBLOCK);
    ASSERT_EQ(write(w, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    close(w);
    Result r = run_with_stdin(rd, {run.arg});
    close(rd);
    EXPECT_EQ(r.out, run.expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// A count of 0 from the end writes nothing but, when following, reads the
// whole input all the same; from the start a count of 0 or 1 is the whole.
TEST(Sequential, CountZeroReadsEverything)
{
  std::string const s = text(50000, 17);
  for (auto const &arg : {"-n0", "-c0"}) {
    SCOPED_TRACE(arg);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    close(p[1]);
    Result r = run_with_stdin(p[0], {arg, "-f"});
    int left = -1;
    ioctl(p[0], FIONREAD, &left);
    close(p[0]);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(left, 0);
  }
  // Without following nothing needs to be read at all.
  Invocation how;
  how.args = {"-n0"};
  how.in = In::Data;
  how.input = s;
  Result r = rt::run(how);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);

  for (auto const &arg : {"-n+0", "-n+1", "-c+0", "-c+1"}) {
    SCOPED_TRACE(arg);
    how.args = {arg};
    r = rt::run(how);
    EXPECT_EQ(r.out, s);
    EXPECT_EQ(r.status, 0);
  }
}

// Standard input redirected from a regular file with ---presume-input-pipe
// is read to its end, also when the answer is known early.
TEST(Sequential, PresumedPipeReadsToTheEnd)
{
  TempDir dir;
  std::string const s = text(10000, 9);
  rt::write_file(dir / "f", s);
  for (auto const &arg : {"-n2", "-c3", "-n+3", "-c+5000"}) {
    SCOPED_TRACE(arg);
    int fd = open((dir / "f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Result r = run_with_stdin(fd, {"---presume-input-pipe", arg});
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(s.size()));
    close(fd);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// A descriptor of this process's memory, at a page of text followed by an
// unmapped page: reads bring the text, then fail with EIO.
struct FailingInput {
  char *map = nullptr;
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  int fd = -1;
  std::string data;

  FailingInput()
  {
    map = static_cast<char *>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    data = text(page, 16);
    memcpy(map, data.data(), page);
    munmap(map + page, page);
    fd = open("/proc/self/mem", O_RDONLY);
    // Through uintptr_t: a 32-bit address cast straight to the wider off_t
    // would be sign-extended.
    if (fd >= 0
        && lseek(fd, static_cast<off_t>(reinterpret_cast<uintptr_t>(map)),
                 SEEK_SET)
             < 0) {
      close(fd);
      fd = -1;
    }
  }
  ~FailingInput()
  {
    if (fd >= 0)
      close(fd);
    munmap(map, page);
    munmap(map + 2 * page, page);
  }
  // Back at the start of the text for the next run.
  void rewind() const
  {
    lseek(fd, static_cast<off_t>(reinterpret_cast<uintptr_t>(map)), SEEK_SET);
  }
};

TEST(Sequential, ReadErrorAfterSomeDataNothingHeldIsWritten)
{
  RT_SKIP_UNDER_EMULATION("/proc/self/mem is the emulator's memory, where the "
                          "test's addresses are not its own");
  FailingInput in;
  if (in.fd < 0)
    RT_CANNOT_RUN("no readable /proc/self/mem");
  // Check that the failing input is what it should be: all the text, then
  // the error.
  {
    std::string got(in.page, '\0');
    ASSERT_EQ(read(in.fd, got.data(), in.page), static_cast<ssize_t>(in.page));
    ASSERT_EQ(got, in.data);
    char c;
    ASSERT_EQ(read(in.fd, &c, 1), -1);
    ASSERT_EQ(errno, EIO);
  }
  TempDir dir;
  rt::write_file(dir / "next", "next 1\nnext 2\n");
  std::string const header = "==> standard input <==\n";
  std::string const next = "\n==> " + dir / "next" + " <==\n";
  std::string const err =
    "rendle: error reading 'standard input': Input/output error\n";
  struct ErrCase {
    std::vector<std::string> args;
    std::string next_out;
  };
  std::vector<ErrCase> const cases = {
    {{"-n2"}, "next 1\nnext 2\n"},  // sequential: the end cannot be sought
    {{"-c5", "---presume-input-pipe"}, "xt 2\n"},
    {{"-n+100000"}, ""},
    {{"-c+100000", "---presume-input-pipe"}, ""},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.args[0]);
    in.rewind();
    std::vector<std::string> args = c.args;
    args.push_back("-");
    args.push_back(dir / "next");
    Result r = run_with_stdin(in.fd, args);
    EXPECT_EQ(r.out, header + next + c.next_out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 1);
  }
}

// Once the start is reached the rest is copied; a read error while copying
// ends the program: what was copied stays written, later operands are not
// processed.
TEST(Sequential, ReadErrorWhileCopyingIsFatal)
{
  RT_SKIP_UNDER_EMULATION("/proc/self/mem is the emulator's memory, where the "
                          "test's addresses are not its own");
  FailingInput in;
  if (in.fd < 0)
    RT_CANNOT_RUN("no readable /proc/self/mem");
  TempDir dir;
  rt::write_file(dir / "next", "next\n");
  struct Run {
    char const *arg;
    uint64_t from;
  } const runs[] = {{"-n+1", 1}, {"-n+3", 3}};
  for (auto const &run : runs) {
    SCOPED_TRACE(run.arg);
    in.rewind();
    Result r = run_with_stdin(in.fd, {run.arg, "-", dir / "next"});
    EXPECT_EQ(r.out,
              "==> standard input <==\n" + from_line(in.data, run.from));
    EXPECT_EQ(r.err,
              "rendle: error reading 'standard input': Input/output error\n");
    EXPECT_EQ(r.status, 1);
  }
}

// A directory read sequentially fails at its first read, by every path.
TEST(Sequential, ReadErrorOfADirectoryOnEveryPath)
{
  TempDir dir;
  std::string const d = dir / "d";
  ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  rt::write_file(dir / "f", "1\n2\n");
  // What each writes of f, which holds "1\n2\n".
  struct Run {
    char const *arg;
    char const *rest;
  } const runs[] = {
    {"-n1", "2\n"},
    {"-c1", "\n"},
    {"-n+2", "2\n"},
    {"-c+2", "\n2\n"},
  };
  for (auto const &run : runs) {
    SCOPED_TRACE(run.arg);
    Result r = rt::run({run.arg, d, dir / "f"});
    EXPECT_EQ(r.out,
              "==> " + d + " <==\n\n==> " + dir / "f" + " <==\n" + run.rest);
    EXPECT_EQ(r.err, "rendle: error reading '" + d + "': Is a directory\n");
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
