// Following, black-box: an operand missing at the start is tried again in
// every mode, and once it appears it gets its header and is polled like any
// other file.  Every wait is bounded.
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

#include "follow_harness.h"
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
    std::string later;  // after "hello\n" and then "more\n" are written
    std::string warning = "";
  };
  Case const cases[] = {
    // Every mode re-tries a name that has no descriptor.
    {{"-f", "missing", "g"},
     "==> g <==\ng\n",
     "\n==> missing <==\nhello\nmore\n"},
    {{"--follow=name", "missing", "g"},
     "==> g <==\ng\n",
     "\n==> missing <==\nhello\nmore\n"},
    {{"-F", "missing"}, "", "hello\nmore\n"},
    // One operand by descriptor: read in blocking mode once it is there.
    {{"-f", "--retry", "missing"},
     "",
     "hello\nmore\n",
     "rendle: warning: --retry only effective for the initial open\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.args[0] + " " + k.args[1]);
    TempDir dir;
    rt::write_file(dir / "g", "g\n");
    Child c = rt::start(follow_invocation(dir, k.args));
    Reaper reap{c};
    WAIT_ERR(c, k.warning + cannot_open);
    WAIT_OUT(c, k.initial);
    rt::write_file(dir / "missing", "hello\n");
    WAIT_ERR(c, k.warning + cannot_open + appeared);
    WAIT_OUT(c, k.initial + k.later.substr(0, k.later.size() - 5));
    rt::append_file(dir / "missing", "more\n");
    WAIT_OUT(c, k.initial + k.later);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, k.initial + k.later);
    EXPECT_EQ(r.err, k.warning + cannot_open + appeared);
  }
}

// An operand that could not be opened wrote no header, so its first data
// needs one: the file shown last is the one whose header came last.
TEST(FollowMissing, LateOperandGetsItsHeader)
{
  for (char const *mode : {"-F", "-f"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    rt::write_file(dir / "a", "a1\n");
    Child c = rt::start(follow_invocation(dir, {mode, "a", "b"}));
    Reaper reap{c};
    std::string const err =
      "rendle: cannot open 'b' for reading: " + sys(ENOENT) + "\n";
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
TEST(FollowMissing, LateSingleOperandIsPolled)
{
  TempDir dir;
  Child c = rt::start(follow_invocation(dir, {"-f", "--retry", "late"}));
  Reaper reap{c};
  std::string err = "rendle: warning: --retry only effective for the initial "
                    "open\nrendle: cannot open 'late' for reading: "
                    + sys(ENOENT) + "\n";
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

}  // namespace
