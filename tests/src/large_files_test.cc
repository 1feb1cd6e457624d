// Offsets and times that do not fit in 32 bits, black-box: a start far
// past the end of a file, a sparse file of over 4 GiB read by every path,
// and files dated after 2038, read and followed.
// Every build runs them, a 32-bit one included.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"

namespace {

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
      RT_CANNOT_RUN("the file system of "                                     \
                    << (path) << " keeps no time stamp of " << (sec)          \
                    << " s: " << strerror(errno));                            \
  } while (0)

// The act that dates NAME as DATE_OR_SKIP does.
rt::Act dated(std::string name, time_t sec, long nsec)
{
  return [=](rt::Scene &s) { DATE_OR_SKIP(s.dir / name, sec, nsec); };
}

// A start position of a terabyte lies past the end of any test file: the
// seek there succeeds and nothing is written; when following, what is
// appended later is new.
TEST(LargeFiles, StartATerabyteIn)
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

  rt::play(
    {.files = {{"f", "a\nb\n"}},
     .args = {"-f", "-c", "+1T", "f"},
     .steps = {{.settle = 0.2},  // past the initial output, into the loop
               {.act = rt::append("f", "more\n"), .out = "more\n"}}});
}

// Offsets past 4 GiB, on a sparse file with its data at the end.  Output
// goes to a file whose size is capped, so an offset cut to 32 bits, which
// would write gigabytes of the hole, fails fast instead.

constexpr off_t kGiB = off_t{1} << 30;

TEST(LargeFiles, SparseFileOffsetsBeyondFourGiB)
{
  TempDir dir;
  std::string const path = dir / "sparse";
  std::string const data = "\nfirst\nlast\nend\n";
  // Not a multiple of the block size, so the backward scan's first block
  // is a short one.
  off_t const data_at = 5 * kGiB + 1000;
  {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    bool const made = ftruncate(fd, data_at) == 0
                      && pwrite(fd, data.data(), data.size(), data_at)
                           == static_cast<ssize_t>(data.size());
    close(fd);
    if (!made)
      RT_CANNOT_RUN("no sparse file of 5 GiB here: " << strerror(errno));
  }
  off_t const size = data_at + static_cast<off_t>(data.size());
  struct Case {
    char const *what;
    Args args;
    std::string out;
  } const cases[] = {
    {"last bytes", {"-c", "9"}, "last\nend\n"},
    {"last bytes reaching into the hole",
     {"-c", "17"},
     std::string(1, '\0') + data},
    {"last lines", {"-n", "2"}, "last\nend\n"},
    {"last lines up to the hole's end", {"-n", "3"}, "first\nlast\nend\n"},
    {"from a byte beyond 2^32",
     {"-c", "+" + std::to_string(size - 8)},
     "last\nend\n"},
    {"from the first byte of the data",
     {"-c", "+" + std::to_string(data_at + 1)},
     data},
    {"from a byte past the end", {"-c", "+" + std::to_string(size + 5)}, ""},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    Invocation s;
    s.args = c.args;
    s.args.push_back(path);
    s.out = Out::File;
    s.out_path = dir / "out";
    s.limits = {{RLIMIT_FSIZE, 1 << 20}};
    s.timeout = kWait;
    Result r = rt::run(s);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rt::read_file(dir / "out"), c.out);
  }

  // The read position kept for following is past 4 GiB as well.
  rt::play(
    {.args = {"-c", "4", "-f", path},
     .steps = {
       {.out = "end\n"},
       {.act = [&path](rt::Scene &) { rt::append_file(path, "more\n"); },
        .out = "more\n"}}});
}

// A file dated after 2038 is an ordinary file on every path: its status is
// taken, its last part written, and what is appended followed, by
// descriptor and by name.
TEST(LargeFiles, DatedAfter2038ReadAndFollowed)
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
    rt::play(
      {.files = {{"log", "a\nb\n"}},
       .args = {mode, "--max-unchanged-stats=1", "-n", "1", "log"},
       .steps = {{.out = "b\n"},
                 {.settle = 0.2},  // idle polls, and re-checks of the name
                 {.act = rt::acts(
                    {rt::append("log", "c\n"), dated("log", k2041, 0)}),
                  .out = "c\n",
                  .settle = 0.2}},
       .setup = [](TempDir const &d) {
         DATE_OR_SKIP(d / "log", k2040, 500000000);
       }});
  }
}

// A change of the modification time alone is a change, also when the old
// and the new time differ only above their low 32 bits: with headers on,
// the changed file's header comes out with no data after it.
TEST(LargeFiles, DatedAfter2038ChangeOfTimeAloneAboveThirtyTwoBits)
{
  rt::play({.files = {{"a", "A\n"}, {"b", "B\n"}},
            .args = {"-f", "a", "b"},
            .steps = {{.out = "==> a <==\nA\n\n==> b <==\nB\n"},
                      {.settle = 0.2},
                      {.act = dated("a", k2176, 0),
                       .out = "\n==> a <==\n",
                       .settle = 0.2}},
            .setup = [](TempDir const &d) {
              DATE_OR_SKIP(d / "a", k2040, 0);
              DATE_OR_SKIP(d / "b", k2040, 0);
            }});
}

}  // namespace
