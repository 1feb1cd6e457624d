// Limits of the process, black-box: too few descriptors for the operands
// (a failing open, a failing re-open, a soft limit below what following
// needs) and too little memory for a count on a pipe.  Each run is checked
// byte for byte and must end with a status, never a crash or a hang.
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"

#if defined(__SANITIZE_ADDRESS__)
#define RENDLE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RENDLE_TEST_ASAN 1
#endif
#endif

namespace {

// ---------------------------------------------------------------------------
// Too few descriptors: a followed operand keeps its descriptor, so with a
// low limit a later one cannot be opened.  That one is reported, the
// others are still written.

TEST(Limits, TooFewDescriptorsFailingOperandReportedOthersWritten)
{
  RT_SKIP_UNDER_EMULATION(
    "the emulator and its launcher need descriptors of their own");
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

TEST(Limits, TooFewDescriptorsFailedReopenKeepsFollowingTheOpenFile)
{
  RT_SKIP_UNDER_EMULATION(
    "the emulator and its launcher need descriptors of their own");
  // Following by name re-opens an idle file to compare it with the name.
  // With no descriptor left for that, the file still open is all that is
  // known: dropping it and taking it back as "accessible" would write its
  // whole content again on every round.
  rt::play({.files = {{"a", "a\n"}, {"b", "b\n"}},
            .args = {"-F", "--max-unchanged-stats=1", "a", "b"},
            .steps = {{.out = "==> a <==\na\n\n==> b <==\nb\n"},
                      // A good number of re-checks, which write nothing.
                      {.settle = 0.3},
                      {.act = rt::append("a", "more\n"),
                       .out = "\n==> a <==\nmore\n"}},
            .interval = "0.02",
            .adjust = [](Invocation &how, TempDir const &) {
              how.limits = {{RLIMIT_NOFILE, 5}};  // 0-2, a on 3, b on 4
              how.close_others = true;
            }});
}

// Following holds every operand open: a soft limit below their number is
// raised as far as the hard limit allows, and every operand is written and
// followed.
TEST(Limits, SoftDescriptorLimitIsRaisedForManyOperands)
{
  rt::Scenario sc;
  sc.args = {"-F", "-n", "1"};
  std::string out;
  for (int i = 1; i <= 300; i++) {
    std::string const name = "f" + std::to_string(i);
    std::string const line = "line " + std::to_string(i) + "\n";
    sc.files.push_back({name, line});
    sc.args.push_back(name);
    out += (i == 1 ? "" : "\n") + ("==> " + name + " <==\n") + line;
  }
  sc.steps = {
    {.out = out},
    {.act = rt::append("f1", "more\n"), .out = "\n==> f1 <==\nmore\n"}};
  sc.adjust = [](Invocation &how, TempDir const &) {
    how.shell = "ulimit -Sn 64 && exec \"$0\" \"$@\"";
    how.close_others = true;
  };
  rt::play(sc);
}

// ---------------------------------------------------------------------------
// Too little memory: a count that makes a pipe's data pile up ends with the
// allocator's message, not a crash; a file needs no memory for the same
// count.

TEST(Limits, HugeCountOnAPipeIsMemoryExhausted)
{
  RT_SKIP_UNDER_EMULATION(
    "RLIMIT_AS bounds the emulator's memory, not the target's");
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

}  // namespace
