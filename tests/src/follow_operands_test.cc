// Following, black-box: operands that are not regular files (directories,
// block devices, FIFOs, a piped standard input), and the end of the run once
// nothing is left to follow.  Every wait is bounded.
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"

namespace {

TEST(FollowOperands, NothingLeftToFollowEndsWithStatusOfTheInitialPass)
{
  TempDir dir;
  Result r = rt::run(follow_invocation(dir, {"-f", "missing"}));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "rendle: cannot open 'missing' for reading: " + sys(ENOENT)
                     + "\nrendle: no files remaining\n");
  EXPECT_EQ(r.status, 1);
}

// -F keeps trying a missing name, but a name given up never comes back:
// once every name is given up the run ends as -f does.
TEST(FollowOperands, NothingLeftToFollowByName)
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
        && (stat(k.operand.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))) {
      rt::skipped_part("no block device " + k.operand + " here");
      continue;
    }
    if (k.operand[0] == '/' && access(k.operand.c_str(), R_OK) != 0) {
      if (geteuid() != 0)
        rt::part_not_as_this_user("it may not read " + k.operand
                                  + ", which root may");
      else
        rt::skipped_part(k.operand + " is not readable here");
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

// A directory cannot be followed: after its own read error it is given up,
// and the other operands are followed as before.
TEST(FollowOperands, DirectoryOperandIsGivenUp)
{
  std::string const failed =
    "rendle: error reading 'd': " + sys(EISDIR)
    + "\nrendle: d: cannot follow end of this type of file; giving up on this "
      "name\n";
  {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    Result r = rt::run(follow_invocation(dir, {"-f", "d"}));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, failed + "rendle: no files remaining\n");
    EXPECT_EQ(r.status, 1);
  }
  rt::play({.files = {{"g", "g1\n"}},
            .args = {"-f", "d", "g"},
            .steps = {{.out = "==> d <==\n\n==> g <==\ng1\n", .err = failed},
                      {.act = rt::append("g", "g2\n"), .out = "g2\n"}},
            .setup = [](TempDir const &dir) {
              ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
            }});
}

TEST(FollowOperands, FifoOperandWithWritersThatComeAndGo)
{
  std::string const big = std::string(3000, 'z') + "\n";
  rt::play(
    {.args = {"-f", "p"},
     .steps =
       {// The first writer's data is the initial output, which needs
        // its end.
        {.act = rt::acts({rt::open_writer("p"), rt::write_held("p", "one\n"),
                          rt::close_held("p")}),
         .out = "one\n"},
        {.act = rt::acts({rt::open_writer("p"), rt::write_held("p", "two\n")}),
         .out = "two\n"},
        {.act = rt::acts({rt::close_held("p"), rt::open_writer("p"),
                          rt::write_held("p", big)}),
         .out = big}},
     .setup = [](TempDir const &dir) {
       ASSERT_EQ(mkfifo((dir / "p").c_str(), 0644), 0);
     }});
}

TEST(FollowOperands, PipedStandardInputIsNotFollowed)
{
  TempDir dir;
  Invocation s = follow_invocation(dir, {"-f"});
  s.in = In::Data;
  s.input = "in1\nin2\n";
  s.timeout = kWait;
  Result r = rt::run(s);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "in1\nin2\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(FollowOperands, PipedStandardInputBesideAFile)
{
  rt::play({.files = {{"f", "f1\n"}},
            .args = {"-f", "-", "f"},
            .steps = {{.out = "==> standard input <==\nin\n\n==> f <==\nf1\n"},
                      {.act = rt::append("f", "f2\n"), .out = "f2\n"}},
            .adjust = rt::piped_input("in\n")});
}

TEST(FollowOperands, PipedStandardInputKeepsTheRunAlive)
{
  // The given-up standard input still holds its descriptor, so a missing
  // name goes on being tried instead of "no files remaining".
  // The missing operand's header was never written: it comes before its
  // first data.
  rt::play(
    {.files = {},
     .args = {"-f", "-", "missing"},
     .steps = {{.out = "==> standard input <==\nin\n",
                .err = "rendle: cannot open 'missing' for reading: "
                       + sys(ENOENT) + "\n"},
               {.act = rt::write_anew("missing", "m\n"),
                .out = "\n==> missing <==\nm\n",
                .err = "rendle: 'missing' has appeared;  following end of new "
                       "file\n"}},
     .adjust = rt::piped_input("in\n")});
}

}  // namespace
