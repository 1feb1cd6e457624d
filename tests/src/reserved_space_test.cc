// Following, black-box: writers that reserve space at the end of a log and
// then fill it in place.  Zero bytes a followed file ends in are not data
// yet: each filled byte comes out once, in order, with no zero byte and no
// message; zero bytes that data follows are data.  Every wait is bounded.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "config.h"
#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"
#include "strace.h"

namespace {

// How a writer reserves space past its data.
enum class Reserve { ftruncate, fallocate, mapping };

char const *name_of(Reserve how)
{
  return how == Reserve::ftruncate   ? "ftruncate"
         : how == Reserve::fallocate ? "posix_fallocate"
                                     : "a mapping";
}

// A writer of its own log that reserves space ahead and fills it in place,
// never appending: the log's size is its reservation.
struct Reserving_writer {
  Reserve how;
  int fd = -1;
  off_t data_end = 0;  // where the next bytes go
  off_t reserved = 0;  // the size of the file
  char *map = nullptr;
  size_t mapped = 0;

  Reserving_writer(Reserve h, std::string const &path) : how(h)
  {
    fd = open(path.c_str(), O_RDWR);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0)
      data_end = reserved = st.st_size;
  }
  ~Reserving_writer()
  {
    unmap();
    if (fd >= 0)
      close(fd);
  }
  void unmap()
  {
    if (map != nullptr)
      munmap(map, mapped);
    map = nullptr;
  }
  // The file reserved to SIZE bytes; false on a failure.
  bool reserve_to(off_t size)
  {
    if (how == Reserve::fallocate) {
      int const e = posix_fallocate(fd, 0, size);
      if (e != 0)
        return errno = e, false;
    } else if (ftruncate(fd, size) != 0) {
      return false;
    }
    reserved = size;
    if (how == Reserve::mapping) {
      unmap();
      mapped = static_cast<size_t>(size);
      void *p =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p == MAP_FAILED)
        return false;
      map = static_cast<char *>(p);
    }
    return true;
  }
  // DATA written where the data ends, in place; false on a failure.
  bool fill(std::string const &data)
  {
    if (data_end + static_cast<off_t>(data.size()) > reserved)
      return false;
    if (how == Reserve::mapping)
      memcpy(map + data_end, data.data(), data.size());
    else if (pwrite(fd, data.data(), data.size(), data_end)
             != static_cast<ssize_t>(data.size()))
      return false;
    data_end += static_cast<off_t>(data.size());
    return true;
  }
};

// A block of whole lines of about a page, so that each fill through a
// mapping touches a page not written before, as the file's time needs.
std::string page_of_lines(char const *who, int step)
{
  std::string s;
  for (int i = 0; s.size() < 4000; i++)
    s += std::string(who) + " step " + std::to_string(step) + " line "
         + std::to_string(i) + " ................................\n";
  return s;
}

// Each way of reserving, with the reservation made once ahead and filled
// in place (the size never changes), or grown at each fill; with one
// file, or two under headers filled in turn.
TEST(ReservedSpace, FilledInStepsComesOutOnce)
{
  for (Reserve how :
       {Reserve::ftruncate, Reserve::fallocate, Reserve::mapping}) {
    for (bool in_place : {true, false}) {
      if (in_place && !HAVE_STRUCT_STAT_ST_MTIM
          && !HAVE_STRUCT_STAT_ST_MTIMESPEC)
        continue;  // a fill within the second of the last is no change
      for (bool two : {false, true}) {
        SCOPED_TRACE(std::string(name_of(how))
                     + (in_place ? ", in place" : ", grown at each fill")
                     + (two ? ", two files" : ", one file"));
        std::vector<std::string> const names =
          two ? std::vector<std::string>{"a", "b"}
              : std::vector<std::string>{"a"};
        std::vector<std::pair<std::string, std::string>> files;
        std::string initial;
        for (auto const &n : names) {
          files.push_back({n, "first line of " + n + "\n"});
          if (two)
            initial += (initial.empty() ? "" : "\n") + std::string("==> ") + n
                       + " <==\n";
          initial += "first line of " + n + "\n";
        }
        std::vector<std::unique_ptr<Reserving_writer>> writers;
        rt::Act const reserve = [&](rt::Scene &sc) {
          for (auto const &n : names) {
            writers.push_back(
              std::make_unique<Reserving_writer>(how, sc.dir / n));
            Reserving_writer &w = *writers.back();
            ASSERT_GE(w.fd, 0);
            ASSERT_TRUE(w.reserve_to(w.data_end + (in_place ? 5 : 1) * 4096))
              << rt::sys(errno);
          }
        };
        std::vector<rt::Step> steps = {
          {.out = initial},
          // Polls that find only the reservations: a change, which comes
          // under its file's header as a touch does, and no data.
          {.act = reserve,
           .out = two ? "\n==> a <==\n\n==> b <==\n" : "",
           .settle = 0.08}};
        std::string last_shown = two ? names.back() : "";
        for (int step = 0; step < 3; step++) {
          for (size_t i = 0; i < names.size(); i++) {
            std::string const data = page_of_lines(names[i].c_str(), step);
            rt::Act const fill = [&writers, i, data, in_place](rt::Scene &) {
              Reserving_writer &w = *writers[i];
              ASSERT_TRUE(w.fill(data));
              // The size changes after the fill: also seen where times are
              // of whole seconds.
              if (!in_place) {
                ASSERT_TRUE(w.reserve_to(w.reserved + 4096)) << rt::sys(errno);
              }
            };
            std::string const header = two && last_shown != names[i]
                                         ? "\n==> " + names[i] + " <==\n"
                                         : "";
            last_shown = names[i];
            steps.push_back({.act = fill, .out = header + data});
          }
        }
        // A few idle polls at the end.
        steps.back().settle = 0.12;
        // Polls closer together than the usual, for the twelve runs.
        Args args = {"-f"};
        args.insert(args.end(), names.begin(), names.end());
        rt::play(
          {.files = files, .args = args, .steps = steps, .interval = "0.02"});
      }
    }
  }
}

// Space reserved before following began is shown by the initial output as
// the zero bytes it holds; what is filled into it later comes out once, in
// order, with no message and nothing shown again, whatever the initial
// output showed of it.
TEST(ReservedSpace, ReservedBeforeFollowingBegan)
{
  for (Reserve how :
       {Reserve::ftruncate, Reserve::fallocate, Reserve::mapping}) {
    for (char const *count : {"+1", "0"}) {
      SCOPED_TRACE(std::string(name_of(how)) + ", -c " + count);
      std::unique_ptr<Reserving_writer> w;
      // The size changes with each fill too, where times are of whole
      // seconds.
      off_t const reserved = 11 + 3 * 4096;
      auto const reserve = [&w, how](TempDir const &dir) {
        w = std::make_unique<Reserving_writer>(how, dir / "log");
        ASSERT_GE(w->fd, 0);
        ASSERT_EQ(w->data_end, 11);
        ASSERT_TRUE(w->reserve_to(reserved)) << rt::sys(errno);
      };
      std::vector<rt::Step> steps = {
        {.out = count[0] == '+'
                  ? "first line\n"
                      + std::string(static_cast<size_t>(reserved) - 11, '\0')
                  : "",
         .settle = 0.1}};
      for (int step = 0; step < 4; step++) {
        std::string const data = page_of_lines("log", step);
        bool const grows =
          step == 2
          || (!HAVE_STRUCT_STAT_ST_MTIM && !HAVE_STRUCT_STAT_ST_MTIMESPEC);
        rt::Act const fill = [&w, data, grows](rt::Scene &) {
          ASSERT_TRUE(w->fill(data));
          if (grows) {
            ASSERT_TRUE(w->reserve_to(w->reserved + 4096)) << rt::sys(errno);
          }
        };
        steps.push_back({.act = fill, .out = data});
      }
      steps.back().settle = 0.12;
      rt::play({.files = {{"log", "first line\n"}},
                .args = {"-f", "-c", count, "log"},
                .steps = steps,
                .setup = reserve});
    }
  }
}

// A writer fills reserved space at full speed, in pieces that straddle
// pages, while the program polls without pause (-s 0): a read that overtakes a
// fill sees zero bytes where the fill had not yet reached and data past
// them.  Those are read again before they are written, so every byte comes
// out as written.
TEST(ReservedSpace, FilledAtFullSpeedWhileRead)
{
  std::string data;
  for (int i = 0; data.size() < 4 * 1024 * 1024; i++)
    data += "fill " + std::to_string(i)
            + " the quick brown fox jumps over the lazy dog\n";
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    TempDir dir;
    rt::write_file(dir / "log", "first line\n");
    Child c =
      rt::start(follow_invocation(dir, {"-s", "0", "-f", "-c", "+1", "log"}));
    Reaper reap{c};
    WAIT_OUT(c, "first line\n");
    Reserving_writer w(Reserve::ftruncate, dir / "log");
    ASSERT_GE(w.fd, 0);
    ASSERT_TRUE(
      w.reserve_to(w.data_end + static_cast<off_t>(data.size()) + 4096))
      << rt::sys(errno);
    for (size_t at = 0; at < data.size(); at += 1000)
      ASSERT_TRUE(w.fill(data.substr(at, 1000)));
    std::string const expected = "first line\n" + data;
    rt::wait_for(
      c, [&](Child const &k) { return k.out_buf.size() >= expected.size(); },
      rt::kWait);
    Result const r = rt::stop(c);
    EXPECT_EQ(r.out.size(), expected.size());
    EXPECT_EQ(r.out.find('\0'), std::string::npos);
    EXPECT_TRUE(r.out == expected);
    EXPECT_EQ(r.err, "");
  }
}

// Zero bytes that data follows are data, whether they came with it or were
// held until it came; a shrink that keeps the read position is no
// truncation, and one below it is.
TEST(ReservedSpace, ZerosAreDataOnceDataFollowsThem)
{
  std::string const zeros(300, '\0');
  struct Case {
    char const *what;
    std::string first_append;  // then a pause of some polls
    std::string first_shown;
    off_t truncate_to;  // then, when not -1, and a pause
    std::string second_append;
    std::string second_shown;
    std::string err;
  } const cases[] = {
    {"in one write", "a" + zeros + "b\n", "a" + zeros + "b\n", -1, "", "", ""},
    {"held, then followed", "a\n" + zeros, "a\n", -1, "b\n", zeros + "b\n",
     ""},
    {"held, shrunk within the held run, then followed", "a\n" + zeros, "a\n",
     20, "b\n", std::string(12, '\0') + "b\n", ""},
    {"held, then truncated below it", "a\n" + zeros, "a\n", 0, "fresh\n",
     "fresh\n", "rendle: f: file truncated\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<rt::Step> steps = {{.out = "start\n"},
                                   {.act = rt::append("f", k.first_append),
                                    .out = k.first_shown,
                                    .settle = 0.2}};
    if (k.truncate_to >= 0)
      steps.push_back({.act = rt::truncate_file("f", k.truncate_to),
                       .err = k.err,
                       .settle = 0.2});
    steps.push_back({.act = rt::append("f", k.second_append),
                     .out = k.second_shown,
                     .settle = 0.12});
    rt::play(
      {.files = {{"f", "start\n"}}, .args = {"-f", "f"}, .steps = steps});
  }
}

// The initial output writes every byte, zero bytes at the end too; what is
// appended later is all that comes after it.
TEST(ReservedSpace, InitialOutputEndingInZerosIsExact)
{
  std::string const content = "one\ntwo\n" + std::string(5000, '\0');
  struct Case {
    Args args;
    bool follows;
    std::string shown;
  } const cases[] = {
    {{"f"}, false, content},
    {{"-c", "+1", "f"}, false, content},
    {{"-c", "5002", "f"}, false, content.substr(6)},
    {{"-f", "f"}, true, content},
    // The zero bytes after the last newline are the last line.
    {{"-F", "-n", "1", "f"}, true, content.substr(8)},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.args));
    std::vector<rt::Step> steps;
    if (k.follows) {
      steps = {
        {.out = k.shown},
        {.act = rt::append("f", "three\n"), .out = "three\n", .settle = 0.1}};
    } else {
      steps = {{.out = k.shown, .ends = rt::exits_with(0)}};
    }
    rt::play({.files = {{"f", content}}, .args = k.args, .steps = steps});
  }
}

// A gigabyte reserved past the data is never read: the reads stop where
// the hole that runs to the end begins, and a pass that finds nothing new
// makes no call but the status, a held run or not.
TEST(ReservedSpace, ReservedGigabyteIsNeverRead)
{
  if (!HAVE_SEEK_HOLE)
    RT_NOT_IN_THIS_BUILD("without SEEK_HOLE a reservation is read when the "
                         "file changes");
  REQUIRE_STRACE();
  TempDir traces;
  std::string const trace = traces / "trace";
  rt::Helper watched{rt::spawn_sleeper()};
  ASSERT_GT(watched.pid, 0);
  std::unique_ptr<Reserving_writer> w;
  rt::Act const reserve = [&w](rt::Scene &s) {
    w = std::make_unique<Reserving_writer>(Reserve::ftruncate, s.dir / "f");
    ASSERT_TRUE(w->reserve_to(off_t{1} << 30)) << rt::sys(errno);
  };
  rt::play(
    {.files = {{"f", "a\n"}},
     .args = {"-f", rt::pid_arg(watched), "f"},
     .steps = {{.out = "a\n"},
               {.act = reserve, .settle = 0.2},
               {.act = [&w](rt::Scene &) { ASSERT_TRUE(w->fill("b\n")); },
                .out = "b\n"},
               {.settle = 0.2},
               {.act = rt::end_process(watched), .ends = rt::exits_with(0)}},
     .interval = "0.01",
     .adjust =
       rt::under_strace({"-o", trace, "-e",
                         "trace=openat,read," + rt::as_called("lseek")
                           + ",pread64,fstat,fstat64,newfstatat,statx"})});
  if (testing::Test::HasFatalFailure())
    return;
  std::vector<std::string> const lines = rt::split_lines(rt::read_file(trace));
  int const fd = rt::opened_fd(lines, "f");
  ASSERT_GE(fd, 3);
  std::string const on_fd = "(" + std::to_string(fd) + ",";
  long long bytes_read = 0;
  size_t other_calls = 0;  // than the status
  size_t polls = 0;
  bool opened = false;
  for (auto const &l : lines) {
    opened = opened || l.rfind("openat(AT_FDCWD, \"f\"", 0) == 0;
    if (!opened)
      continue;
    if (rt::takes_status_of(l, fd)) {
      polls++;
    } else if (l.find(on_fd) != std::string::npos) {
      other_calls++;
      size_t const eq = l.rfind("= ");
      if (l.rfind("read(", 0) == 0 && eq != std::string::npos)
        bytes_read += atoll(l.c_str() + eq + 2);
    }
  }
  EXPECT_LT(bytes_read, 1 << 20) << rt::read_file(trace);
  // Two passes found a change, each with a few calls; the rest were idle.
  EXPECT_GT(polls, 20u);
  EXPECT_LT(other_calls, 30u) << rt::read_file(trace);
}

}  // namespace
