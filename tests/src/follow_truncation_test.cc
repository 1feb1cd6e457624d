// Following, black-box: a followed file that shrinks is read again from
// its new end's start, and one that only grows past a start beyond its end
// is not taken for truncated.  Every wait is bounded.
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"
#include "hold.h"
#include "model.h"

namespace {

// The file f, "0123456789\n", followed with ARGS; once the program has
// written INITIAL, CHANGE is made, and once it is seen, REFILL appended.
struct Refill {
  char const *what;
  Args args;
  std::string initial;
  off_t new_size;      // truncated to this size; -1: not truncated
  std::string refill;  // appended once the change was seen
  std::string written;
  std::string err;
};

void follow_refilled(Refill const &k)
{
  SCOPED_TRACE(k.what);
  // Truncated and told, or left alone for a few passes.
  rt::Step const change =
    k.new_size >= 0
      ? rt::Step{.act = rt::truncate_file("f", k.new_size), .err = k.err}
      : rt::Step{.settle = 0.2};
  rt::play({.files = {{"f", "0123456789\n"}},
            .args = k.args,
            .steps = {{.out = k.initial},
                      change,
                      {.act = rt::append("f", k.refill), .out = k.written}}});
}

TEST(FollowTruncation, TruncationReadsTheFileFromItsStart)
{
  std::string const truncated = "rendle: f: file truncated\n";
  Refill const cases[] = {
    {"to zero",
     {"-f", "f"},
     "0123456789\n",
     0,
     "fresh\n",
     "fresh\n",
     truncated},
    // What is left below the new size may be new data: it comes out again.
    {"to a smaller size",
     {"-f", "f"},
     "0123456789\n",
     4,
     "late\n",
     "0123late\n",
     truncated},
  };
  for (auto const &k : cases)
    follow_refilled(k);
}

// A start past the end took nothing away: what the file gains is new,
// below the start position or beyond it, none of its first bytes come out,
// and nothing is called a truncation.
TEST(FollowTruncation, StartPastTheEndWritesOnlyWhatIsAppended)
{
  Refill const cases[] = {
    {"below the start",
     {"-f", "-c", "+20", "f"},
     "",
     -1,
     "late\n",
     "late\n",
     ""},
    {"past the start",
     {"-f", "-c", "+20", "f"},
     "",
     -1,
     "longer than the start\n",
     "longer than the start\n",
     ""},
  };
  for (auto const &k : cases)
    follow_refilled(k);
}

// `rendle -f ARGS log`, log holding CONTENT, traced: after its open of log
// the program is held at the status that following starts from (the
// second: the first is the extraction's), where AT acts, and then, when
// AT_THE_READ is given, at the read after it.  Standard output then gains
// OUT and standard error ERR; then an append comes out as it is.
void held_at_the_status(
  Args const &args, std::string const &content,
  std::function<void(TempDir const &)> const &at,
  std::function<void(TempDir const &)> const &at_the_read,
  std::string const &out, std::string const &err = "")
{
  rt::Act const held = [&](rt::Scene &s) {
    std::vector<rt::Hold> holds = {
      {[](pid_t p, rt::Syscall const &call) {
         return rt::opens(p, call, "log");
       },
       1, [] {}},
      {[](pid_t, rt::Syscall const &call) { return rt::takes_status(call); },
       2, [&] { at(s.dir); }}};
    if (at_the_read)
      holds.push_back({[](pid_t, rt::Syscall const &call) {
                         return call.entry.nr == SYS_read;
                       },
                       1, [&] { at_the_read(s.dir); }});
    ASSERT_TRUE(rt::hold_at_each(s.run, holds, 20))
      << "never came to the status\nerr: " << s.run.err_buf;
  };
  Args all = {"-f"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("log");
  rt::play(
    {.files = {{"log", content}},
     .args = all,
     .steps = {{.act = held, .out = out, .err = err},
               {.act = rt::append("log", "c\n"), .out = "c\n"}},
     .adjust = [](Invocation &how, TempDir const &) { how.traced = true; }});
}

// A file that grows while its status is taken after the initial output:
// what came before the status is read at once, and what came after it is
// no start past the end, so none of it comes out twice.
TEST(FollowTruncation, GrowingAroundTheStatusAfterTheInitialOutput)
{
  RT_SKIP_UNDER_EMULATION(
    "the test traces the program's process, which is the emulator's");
  for (Args const &args : {Args{"-c", "+1"}, Args{"-n", "+1"}, Args{"-n", "3"},
                           Args{"-c", "3"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // The read after the status drains the rest.
    held_at_the_status(
      args, "x\n",
      [](TempDir const &dir) { rt::append_file(dir / "log", "a\n"); },
      [](TempDir const &dir) { rt::append_file(dir / "log", "b\n"); },
      "x\na\nb\n");
  }
}

// The writer empties the file and writes it again, to just as many bytes
// as the initial output read, after that output's last read and before
// the status that following starts from: the file's last bytes are then
// not the ones written, and it is told as truncated and read again whole,
// rather than taken for the file shown and never read.
TEST(FollowTruncation, RefilledToTheSizeReadBeforeFollowingStarts)
{
  RT_SKIP_UNDER_EMULATION(
    "the test traces the program's process, which is the emulator's");
  std::string const old = rt::numbered_lines(1, 300, "old ");
  std::string refill = rt::numbered_lines(1, 300, "new ");
  refill.resize(old.size(), '.');
  refill.back() = '\n';
  for (Args const &args : {Args{"-n", "3"}, Args{"-c", "100"},
                           Args{"-n", "+1"}, Args{"-c", "+5"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    std::string const initial =
      args[0] == "-n"
        ? (args[1] == "+1" ? old : model::last_lines(old, 3))
        : (args[1] == "+5" ? old.substr(4) : model::last_bytes(old, 100));
    held_at_the_status(
      args, old,
      [&](TempDir const &dir) { rt::write_file(dir / "log", refill); }, {},
      initial + refill, "rendle: log: file truncated\n");
  }
}

// The writer empties the file and writes on before the next poll (a
// copy-and-truncate rotation): with the program stopped meanwhile, nothing
// the file holds afterwards may be skipped, and with headers on it comes
// under its own file's header.
TEST(FollowTruncation, TruncatedAndRefilledBetweenTwoPolls)
{
  struct Case {
    char const *what;
    Args operands;
    std::string initial;
    std::string written;
  };
  Case const cases[] = {
    {"one file", {"f"}, "0123456789\nabcdefghij\n", "new 1\nnew 2\n"},
    {"headers",
     {"f", "g"},
     "==> f <==\n0123456789\nabcdefghij\n\n==> g <==\ng\n",
     "\n==> f <==\nnew 1\nnew 2\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    Args args = {"-f"};
    args.insert(args.end(), k.operands.begin(), k.operands.end());
    rt::play(
      {.files = {{"f", "0123456789\nabcdefghij\n"}, {"g", "g\n"}},
       .args = args,
       .steps = {{.out = k.initial},
                 {.act = rt::stopped(rt::acts({rt::write_anew("f", "new 1\n"),
                                               rt::append("f", "new 2\n")})),
                  .out = k.written,
                  .err = "rendle: f: file truncated\n"}}});
  }
}

}  // namespace
