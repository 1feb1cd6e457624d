// Following, black-box: what is appended to a followed file comes out once
// and in order, in every mode, under the header of the file written last.
// Every wait is bounded; the sleep interval is short so that passes come
// quickly.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"

namespace {

TEST(FollowAppends, AppendsToOneFileInEveryMode)
{
  std::vector<Args> modes = {
    {"-f"},
    {"--follow=descriptor"},
    {"-F"},
    {"--follow=name", "--max-unchanged-stats=0"},
    {"-f", "-s", "0"},
  };
  // Without a newline, and a piece larger than one read buffer.
  std::string const big(5000, 'x');
  for (auto const &mode : modes) {
    SCOPED_TRACE(mode[0] + " " + mode.back());
    Args args = mode;
    args.push_back("f");
    rt::play({.files = {{"f", "1\n2\n"}},
              .args = args,
              .steps = {{.out = "1\n2\n"},
                        {.act = rt::append("f", "3\n"), .out = "3\n"},
                        {.act = rt::append("f", "part"), .out = "part"},
                        {.act = rt::append("f", big), .out = big}}});
  }
}

// b's header came last, so a's first data gets a header of its own; more
// data to the same file does not.  A truncated file is a switch like any
// other: b's next data comes under b's header although a was written last.
TEST(FollowAppends, HeadersFollowTheLastFileWritten)
{
  rt::play({.files = {{"a", "a1\n"}, {"b", "b1\n"}},
            .args = {"-f", "a", "b"},
            .steps = {
              {.out = "==> a <==\na1\n\n==> b <==\nb1\n"},
              {.act = rt::append("a", "a2\n"), .out = "\n==> a <==\na2\n"},
              {.act = rt::append("a", "a3\n"), .out = "a3\n"},
              {.act = rt::append("b", "b2\n"), .out = "\n==> b <==\nb2\n"},
              {.act = rt::append("b", "b3\n"), .out = "b3\n"},
              {.act = rt::append("a", "a4\n"), .out = "\n==> a <==\na4\n"},
              {.act = rt::truncate_file("b", 0),
               .out = "\n==> b <==\n",
               .err = "rendle: b: file truncated\n"},
              {.act = rt::append("b", "new b\n"), .out = "new b\n"},
            }});
}

TEST(FollowAppends, HeadersCanBeTurnedOffOrForced)
{
  struct Case {
    Args args;
    std::string initial;
    std::string after_append;
  };
  Case const cases[] = {
    {{"-q", "-f", "a", "b"}, "a1\nb1\n", "a2\n"},
    {{"-v", "-f", "a"}, "==> a <==\na1\n", "a2\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.args[0]);
    rt::play(
      {.files = {{"a", "a1\n"}, {"b", "b1\n"}},
       .args = k.args,
       .steps = {{.out = k.initial},
                 {.act = rt::append("a", "a2\n"), .out = k.after_append}}});
  }
}

TEST(FollowAppends, StatusChangeWithoutDataWritesOnlyAHeader)
{
  struct Case {
    char const *what;
    rt::Act change;
  };
  Case const cases[] = {
    {"chmod",
     [](rt::Scene &s) { ASSERT_EQ(chmod((s.dir / "a").c_str(), 0640), 0); }},
    {"touch",
     [](rt::Scene &s) {
       struct timespec const times[2] = {{1000000000, 0}, {1000000000, 0}};
       ASSERT_EQ(utimensat(AT_FDCWD, (s.dir / "a").c_str(), times, 0), 0);
     }},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    // a is current after the change: its data comes without another
    // header.
    rt::play({.files = {{"a", "a1\n"}, {"b", "b1\n"}},
              .args = {"-f", "a", "b"},
              .steps = {{.out = "==> a <==\na1\n\n==> b <==\nb1\n"},
                        {.act = k.change, .out = "\n==> a <==\n"},
                        {.act = rt::append("a", "a2\n"), .out = "a2\n"}}});
  }
}

TEST(FollowAppends, SoakEveryAppendedByteExactlyOnce)
{
  std::vector<Args> modes = {
    {"-f"},
    // Same-file re-checks on every idle poll must not disturb the reading.
    {"--follow=name", "--max-unchanged-stats=0"},
  };
  for (auto const &mode : modes) {
    SCOPED_TRACE(mode[0]);
    TempDir dir;
    std::mt19937 rng(12345);
    std::string appended = "start\n";
    rt::write_file(dir / "f", appended);
    Args args = mode;
    args.insert(args.end(), {"-s", "0.01", "-c", "+1", "f"});
    Invocation s = follow_invocation(dir, args);
    s.out = Out::File;
    s.out_path = dir / "out";
    Child c = rt::start(s);
    Reaper reap{c};

    int const fd = open((dir / "f").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::uniform_int_distribution<int> size(1, 4000);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pause_us(0, 400);
    auto const until = std::chrono::steady_clock::now()
                       + std::chrono::milliseconds(2000);
    std::string piece;
    while (std::chrono::steady_clock::now() < until) {
      piece.resize(static_cast<size_t>(size(rng)));
      for (char &ch : piece)
        ch = static_cast<char>(byte(rng));
      ASSERT_EQ(write(fd, piece.data(), piece.size()),
                static_cast<ssize_t>(piece.size()));
      appended += piece;
      if (int us = pause_us(rng); us > 200)
        usleep(static_cast<useconds_t>(us));
    }
    // Zero bytes at the very end are held until data follows them: the
    // last piece ends in data, whatever the random bytes before it.
    ASSERT_EQ(write(fd, "end\n", 4), 4);
    appended += "end\n";
    close(fd);

    bool const caught_up = rt::wait_for(
      c,
      [&](Child const &) {
        return rt::read_file(dir / "out").size() >= appended.size();
      },
      kWait);
    Result r = rt::stop(c);
    std::string const out = rt::read_file(dir / "out");
    EXPECT_TRUE(caught_up) << out.size() << " of " << appended.size();
    EXPECT_EQ(out.size(), appended.size());
    EXPECT_TRUE(out == appended)
      << "first difference at "
      << std::mismatch(out.begin(), out.end(), appended.begin(),
                       appended.end())
             .first
           - out.begin();
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
