// Following, black-box: an operand missing at the start is tried again in
// every mode, and once it appears it gets its header and is polled like any
// other file.  Every wait is bounded.
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"

namespace {

TEST(FollowMissing, NameMissingAtTheStart)
{
  std::string const cannot_open =
    "rendle: cannot open 'missing' for reading: " + sys(ENOENT) + "\n";
  std::string const appeared =
    "rendle: 'missing' has appeared;  following end of new file\n";
  struct Case {
    Args args;
    std::string initial;
    std::string hello;  // once "hello\n" is written, before "more\n"
    std::string warning = "";
  };
  Case const cases[] = {
    // Every mode re-tries a name that has no descriptor.
    {{"-f", "missing", "g"}, "==> g <==\ng\n", "\n==> missing <==\nhello\n"},
    {{"--follow=name", "missing", "g"},
     "==> g <==\ng\n",
     "\n==> missing <==\nhello\n"},
    {{"-F", "missing"}, "", "hello\n"},
    // One operand by descriptor: read in blocking mode once it is there.
    {{"-f", "--retry", "missing"},
     "",
     "hello\n",
     "rendle: warning: --retry only effective for the initial open\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.args[0] + " " + k.args[1]);
    rt::play(
      {.files = {{"g", "g\n"}},
       .args = k.args,
       .steps = {{.out = k.initial, .err = k.warning + cannot_open},
                 {.act = rt::write_anew("missing", "hello\n"),
                  .out = k.hello,
                  .err = appeared},
                 {.act = rt::append("missing", "more\n"), .out = "more\n"}}});
  }
}

TEST(FollowMissing, LateOperandGetsItsHeader)
{
  for (char const *mode : {"-F", "-f"}) {
    SCOPED_TRACE(mode);
    rt::play(
      {.files = {{"a", "a1\n"}},
       .args = {mode, "a", "b"},
       .steps = {
         {.out = "==> a <==\na1\n",
          .err = "rendle: cannot open 'b' for reading: " + sys(ENOENT) + "\n"},
         {.act = rt::write_anew("b", "b1\n"),
          .out = "\n==> b <==\nb1\n",
          .err = "rendle: 'b' has appeared;  following end of new "
                 "file\n"},
         {.act = rt::append("a", "a2\n"), .out = "\n==> a <==\na2\n"}}});
  }
}

// A single operand that was missing at the start would have been read by
// waiting in read(), as a FIFO is; once it is a regular file it is polled,
// so that its truncation is seen and what it holds afterwards written.
TEST(FollowMissing, LateSingleOperandIsPolled)
{
  rt::play(
    {.files = {},
     .args = {"-f", "--retry", "late"},
     .steps = {{.err = "rendle: warning: --retry only effective for the "
                       "initial open\nrendle: cannot open 'late' for reading: "
                       + sys(ENOENT) + "\n"},
               {.act = rt::write_anew("late", "first line\nsecond\n"),
                .out = "first line\nsecond\n",
                .err = "rendle: 'late' has appeared;  following end of new "
                       "file\n"},
               // Emptied and refilled before the next poll.
               {.act = rt::stopped(rt::write_anew("late", "ab\n")),
                .out = "ab\n",
                .err = "rendle: late: file truncated\n"},
               {.act = rt::append("late", "cd\n"), .out = "cd\n"}}});
}

}  // namespace
