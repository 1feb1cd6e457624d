// Offsets and times that do not fit in 32 bits, black-box: a start far
// past the end of a file, and files dated after 2038, read and followed.
// Every build runs them, a 32-bit one included.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "follow_harness.h"
#include "harness.h"

namespace {

using rt::Child;
using rt::follow_invocation;
using rt::Invocation;
using rt::Reaper;
using rt::Result;
using rt::TempDir;

using Args = std::vector<std::string>;

// 2040-01-01 00:00:00 UTC, and the same instant 2^32 seconds on (2176): the
// two differ in none of their low 32 bits.
constexpr time_t k2040 = 2208988800;
constexpr time_t k2041 = 2240611200;
constexpr time_t k2176 = k2040 + (time_t{1} << 32);

// Dates PATH to SEC and NSEC; false when the file system cannot keep that
// time (it clamps or refuses it).
bool date_file(std::string const &path, time_t sec, long nsec)
{
  struct timespec const times[2] = {{sec, nsec}, {sec, nsec}};
  struct stat st;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0
         && stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec == sec
         && st.st_mtim.tv_nsec == nsec;
}

#define DATE_OR_SKIP(path, sec, nsec)                                         \
  do {                                                                        \
    if (!date_file(path, sec, nsec))                                          \
      GTEST_SKIP() << "the file system of " << (path)                         \
                   << " keeps no time stamp of " << (sec)                     \
                   << " s: " << strerror(errno);                              \
  } while (0)

// A start position of a terabyte lies past the end of any test file: the
// seek there succeeds and nothing is written; when following, what is
// appended later is new.
TEST(LargeOffset, StartATerabyteIn)
{
  TempDir dir;
  rt::write_file(dir / "f", "a\nb\n");
  // 2^32 + 1 would be the first byte again if the offset were cut to 32
  // bits, and a terabyte less one byte to skip would be -1.
  for (char const *start : {"+4294967297", "+1T"}) {
    SCOPED_TRACE(start);
    Invocation s;
    s.args = {"-c", start, "f"};
    s.cwd = dir.path;
    Result const r = rt::run(s);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }

  Child c = rt::start(follow_invocation(dir, {"-f", "-c", "+1T", "f"}));
  Reaper reap{c};
  rt::drain(c, 0.2);  // past the initial output, into the loop
  rt::append_file(dir / "f", "more\n");
  WAIT_OUT(c, "more\n");
  Result const r = rt::stop(c);
  EXPECT_EQ(r.out, "more\n");
  EXPECT_EQ(r.err, "");
}

// A file dated after 2038 is an ordinary file on every path: its status is
// taken, its last part written, and what is appended followed, by
// descriptor and by name.
TEST(DatedAfter2038, ReadAndFollowed)
{
  TempDir dir;
  rt::write_file(dir / "log", "a\nb\n");
  DATE_OR_SKIP(dir / "log", k2040, 500000000);
  struct Case {
    Args args;
    std::string out;
  } const cases[] = {
    {{"log"}, "a\nb\n"},          {{"-n", "1", "log"}, "b\n"},
    {{"-c", "2", "log"}, "b\n"},  {{"-n", "+2", "log"}, "b\n"},
    {{"-c", "+3", "log"}, "b\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.args[0]);
    Invocation s;
    s.args = k.args;
    s.cwd = dir.path;
    Result const r = rt::run(s);
    EXPECT_EQ(r.out, k.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }

  for (char const *mode : {"-f", "-F"}) {
    SCOPED_TRACE(mode);
    rt::write_file(dir / "log", "a\nb\n");
    DATE_OR_SKIP(dir / "log", k2040, 500000000);
    Child c = rt::start(follow_invocation(
      dir, {mode, "--max-unchanged-stats=1", "-n", "1", "log"}));
    Reaper reap{c};
    WAIT_OUT(c, "b\n");
    rt::drain(c, 0.2);  // idle polls, and re-checks of the name
    rt::append_file(dir / "log", "c\n");
    DATE_OR_SKIP(dir / "log", k2041, 0);
    WAIT_OUT(c, "b\nc\n");
    rt::drain(c, 0.2);
    Result const r = rt::stop(c);
    EXPECT_EQ(r.out, "b\nc\n");
    EXPECT_EQ(r.err, "");
  }
}

// A change of the modification time alone is a change, also when the old
// and the new time differ only above their low 32 bits: with headers on,
// the changed file's header comes out with no data after it.
TEST(DatedAfter2038, ChangeOfTimeAloneAboveThirtyTwoBits)
{
  TempDir dir;
  rt::write_file(dir / "a", "A\n");
  rt::write_file(dir / "b", "B\n");
  DATE_OR_SKIP(dir / "a", k2040, 0);
  DATE_OR_SKIP(dir / "b", k2040, 0);
  Child c = rt::start(follow_invocation(dir, {"-f", "a", "b"}));
  Reaper reap{c};
  std::string out = "==> a <==\nA\n\n==> b <==\nB\n";
  WAIT_OUT(c, out);
  rt::drain(c, 0.2);
  DATE_OR_SKIP(dir / "a", k2176, 0);
  out += "\n==> a <==\n";
  WAIT_OUT(c, out);
  rt::drain(c, 0.2);
  Result const r = rt::stop(c);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "");
}

}  // namespace
