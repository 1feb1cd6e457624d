// Following, black-box: what is appended to a followed file comes out once
// and in order, in every mode, under the header of the file written last.
// Every wait is bounded; the sleep interval is short so that passes come
// quickly.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "follow_harness.h"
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
  for (auto const &mode : modes) {
    SCOPED_TRACE(mode[0] + " " + mode.back());
    TempDir dir;
    rt::write_file(dir / "f", "1\n2\n");
    Args args = mode;
    args.push_back("f");
    Child c = rt::start(follow_invocation(dir, args));
    Reaper reap{c};
    std::string const initial = "1\n2\n";
    WAIT_OUT(c, initial);
    rt::append_file(dir / "f", "3\n");
    WAIT_OUT(c, initial + "3\n");
    // Without a newline, and a piece larger than one read buffer.
    std::string const big(5000, 'x');
    rt::append_file(dir / "f", "part");
    WAIT_OUT(c, initial + "3\npart");
    rt::append_file(dir / "f", big);
    WAIT_OUT(c, initial + "3\npart" + big);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, initial + "3\npart" + big);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.signal, SIGTERM);
  }
}

TEST(FollowAppends, HeadersFollowTheLastFileWritten)
{
  TempDir dir;
  rt::write_file(dir / "a", "a1\n");
  rt::write_file(dir / "b", "b1\n");
  Child c = rt::start(follow_invocation(dir, {"-f", "a", "b"}));
  Reaper reap{c};
  std::string expected = "==> a <==\na1\n\n==> b <==\nb1\n";
  WAIT_OUT(c, expected);

  // b's header came last, so a's first data gets a header of its own; more
  // data to the same file does not.
  struct Step {
    char const *file;
    char const *data;
    char const *written;
  };
  Step const steps[] = {
    {"a", "a2\n", "\n==> a <==\na2\n"}, {"a", "a3\n", "a3\n"},
    {"b", "b2\n", "\n==> b <==\nb2\n"}, {"b", "b3\n", "b3\n"},
    {"a", "a4\n", "\n==> a <==\na4\n"},
  };
  for (auto const &s : steps) {
    rt::append_file(dir / s.file, s.data);
    expected += s.written;
    WAIT_OUT(c, expected);
  }

  // A truncated file is a switch like any other: b's next data comes under
  // b's header although a was written last.
  ASSERT_EQ(truncate((dir / "b").c_str(), 0), 0);
  WAIT_ERR(c, "rendle: b: file truncated\n");
  expected += "\n==> b <==\n";
  WAIT_OUT(c, expected);
  rt::append_file(dir / "b", "new b\n");
  expected += "new b\n";
  WAIT_OUT(c, expected);

  Result r = rt::stop(c);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "rendle: b: file truncated\n");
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
    TempDir dir;
    rt::write_file(dir / "a", "a1\n");
    rt::write_file(dir / "b", "b1\n");
    Child c = rt::start(follow_invocation(dir, k.args));
    Reaper reap{c};
    WAIT_OUT(c, k.initial);
    rt::append_file(dir / "a", "a2\n");
    WAIT_OUT(c, k.initial + k.after_append);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, k.initial + k.after_append);
    EXPECT_EQ(r.err, "");
  }
}

TEST(FollowAppends, StatusChangeWithoutDataWritesOnlyAHeader)
{
  struct Case {
    char const *what;
    void (*change)(std::string const &path);
  };
  Case const cases[] = {
    {"chmod",
     [](std::string const &p) { ASSERT_EQ(chmod(p.c_str(), 0640), 0); }},
    {"touch",
     [](std::string const &p) {
       struct timespec const times[2] = {{1000000000, 0}, {1000000000, 0}};
       ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
     }},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    rt::write_file(dir / "a", "a1\n");
    rt::write_file(dir / "b", "b1\n");
    Child c = rt::start(follow_invocation(dir, {"-f", "a", "b"}));
    Reaper reap{c};
    std::string expected = "==> a <==\na1\n\n==> b <==\nb1\n";
    WAIT_OUT(c, expected);
    k.change(dir / "a");
    expected += "\n==> a <==\n";
    WAIT_OUT(c, expected);
    // a is current now: its data comes without another header.
    rt::append_file(dir / "a", "a2\n");
    expected += "a2\n";
    WAIT_OUT(c, expected);
    Result r = rt::stop(c);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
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
