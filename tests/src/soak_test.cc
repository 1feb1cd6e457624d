// Soak: following under a writer that never lets up, checked byte for byte
// as the output streams in, under rotation by rename and by the real
// rotator's copy-and-truncate.
//
// The soak runs are short by default (about 20 seconds in all); the
// environment variable RENDLE_SOAK_SECONDS makes each of them last that long
// for a local run, past ctest's time limit:
//   RENDLE_SOAK_SECONDS=120 rendle_tests --gtest_filter='Soak/*'
// The first run's log grows at the program's pace, some gigabytes in a long
// run, which also takes the read position past 4 GiB.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "harness.h"
#include "harness_names.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t)
{
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The length of one soak run: the given short form, or RENDLE_SOAK_SECONDS.
double soak_seconds(double short_form)
{
  char const *v = getenv("RENDLE_SOAK_SECONDS");
  if (v == nullptr || *v == '\0')
    return short_form;
  double const s = strtod(v, nullptr);
  return s > 0 ? s : short_form;
}

// The writer's lines: mostly short, many of a few KiB, some of up to 64 KiB
// that span dozens of the program's reads.  The reading side makes the same
// lines again from the same seed, so that gigabytes can be checked as they
// come without being kept.
struct Line_source {
  std::mt19937_64 rng;
  std::string line;
  explicit Line_source(uint64_t seed) : rng(seed)
  {
  }

  std::string const &next()
  {
    uint64_t const kind = rng() % 100;
    size_t const size = kind < 70   ? 1 + rng() % 120
                        : kind < 97 ? 121 + rng() % 8000
                                    : 8121 + rng() % (65536 - 8121);
    line.resize(size);
    for (size_t i = 0; i + 1 < size; i += 8) {
      uint64_t bits = rng();
      for (size_t j = i; j < i + 8 && j + 1 < size; j++, bits >>= 8)
        line[j] = static_cast<char>(' ' + (bits & 0xff) % 95);
    }
    line[size - 1] = '\n';
    return line;
  }
};

// The output as it must be: the writer's byte stream, made again on demand.
struct Expected_stream {
  Line_source src;
  std::string pending;
  size_t pos = 0;
  uint64_t checked = 0;
  bool mismatch = false;
  explicit Expected_stream(uint64_t seed) : src(seed)
  {
  }

  // False from the first byte that differs on.
  bool check(char const *data, size_t n)
  {
    while (n > 0 && !mismatch) {
      if (pos == pending.size()) {
        pending = src.next();
        pos = 0;
      }
      size_t const k = std::min(n, pending.size() - pos);
      if (memcmp(data, pending.data() + pos, k) != 0) {
        size_t i = 0;
        while (data[i] == pending[pos + i])
          i++;
        checked += i;
        mismatch = true;
        break;
      }
      pos += k;
      data += k;
      n -= k;
      checked += k;
    }
    return !mismatch;
  }
};

// What the writer thread and the reading side share.
struct Shared {
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> lines{0};
  std::atomic<uint64_t> checked{0};  // output bytes found right so far
  std::atomic<int> switches{0};      // replacement messages seen
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
  std::string failure;  // set by the writer before `failed`
};

// The writer keeps at most this much ahead of the checked output, so that a
// slow program on a loaded machine still catches up within a bounded wait.
constexpr uint64_t kMaxLead = 4 << 20;

// Appends the line stream to the file behind *fd for `seconds`: writes of
// random sizes cut across line ends, as fast as the lead allows, with now
// and then a pause longer than the sleep interval so that the program also
// goes idle and wakes in mid-stream.  `rotate` is called every `period`
// seconds, `n_rotations` times in all, and may replace *fd.
void write_stream(Shared &sh, int *fd, uint64_t seed, double seconds,
                  double period, int n_rotations,
                  std::function<bool(int)> const &rotate)
{
  Line_source src(seed);
  std::mt19937 rng(static_cast<uint32_t>(seed) ^ 0x5eed);
  std::string pending;
  auto const start = Clock::now();
  int rotations = 0;
  while (seconds_since(start) < seconds || rotations < n_rotations) {
    if (rotations < n_rotations
        && seconds_since(start) >= period * (rotations + 1)) {
      if (!rotate(++rotations))
        return;
    }
    while (sh.written - sh.checked > kMaxLead && !sh.failed)
      rt::sleep_for(0.0005);
    if (sh.failed)
      return;
    size_t const want = 1 + rng() % 16384;
    while (pending.size() < want) {
      pending += src.next();
      sh.lines++;
    }
    ssize_t const n = write(*fd, pending.data(), want);
    if (n != static_cast<ssize_t>(want)) {
      sh.failure = std::string("write: ") + strerror(errno);
      sh.failed = true;
      return;
    }
    pending.erase(0, want);
    sh.written += want;
    if (rng() % 256 == 0)
      rt::sleep_for(0.001 * (rng() % 30));
  }
  // The lines counted are the whole ones; the rest of the last is written too.
  if (!pending.empty()) {
    if (write(*fd, pending.data(), pending.size())
        != static_cast<ssize_t>(pending.size())) {
      sh.failure = std::string("write: ") + strerror(errno);
      sh.failed = true;
      return;
    }
    sh.written += pending.size();
  }
}

// Reads the child's output as it comes, checks it against the stream and
// counts the messages REPLACED (unless empty), until the writer is done and
// the output has caught up, the writer failed, or `deadline`.  Standard
// error is kept in c.err_buf.
void read_along(Child &c, Shared &sh, Expected_stream &expected,
                std::string const &replaced, Clock::time_point deadline)
{
  std::vector<char> buf(1 << 16);
  while (Clock::now() < deadline && c.out >= 0) {
    if ((sh.done && sh.checked == sh.written) || sh.failed)
      break;
    pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
    int const nfds = c.err >= 0 ? 2 : 1;
    if (poll(fds, static_cast<nfds_t>(nfds), 20) <= 0)
      continue;
    for (int i = 0; i < nfds; i++) {
      if (fds[i].revents == 0)
        continue;
      int *const fd = i == 0 ? &c.out : &c.err;
      ssize_t const n = read(*fd, buf.data(), buf.size());
      if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          close(*fd);
          *fd = -1;
        }
        continue;
      }
      if (i == 0) {
        if (!expected.check(buf.data(), static_cast<size_t>(n))) {
          sh.failed = true;
          return;
        }
        sh.checked = expected.checked;
      } else {
        c.err_buf.append(buf.data(), static_cast<size_t>(n));
        if (replaced.empty())
          continue;
        int k = 0;
        for (size_t at = c.err_buf.find(replaced); at != std::string::npos;
             at = c.err_buf.find(replaced, at + 1))
          k++;
        sh.switches = k;
      }
    }
  }
}

void report(char const *name, Shared const &sh, int rotations, double seconds)
{
  double const mib = static_cast<double>(sh.written) / (1 << 20);
  printf("[   SOAK   ] %s: %.1f s, %llu bytes (%.1f MiB, %.1f MiB/s), %llu "
         "lines, %d rotations\n",
         name, seconds, static_cast<unsigned long long>(sh.written), mib,
         mib / seconds, static_cast<unsigned long long>(sh.lines.load()),
         rotations);
  fflush(stdout);
  testing::Test::RecordProperty("bytes", std::to_string(sh.written.load()));
  testing::Test::RecordProperty("lines", std::to_string(sh.lines.load()));
  testing::Test::RecordProperty("rotations", std::to_string(rotations));
}

// Time allowed after the writer stops: the lead is bounded, so this is ample
// even for a sanitizer build on a busy machine.
constexpr double kCatchUp = 60;

// The rotations come every second, at least five of them.
constexpr double kPeriod = 1;

int rotation_count()
{
  return std::max(5, static_cast<int>(soak_seconds(5) / kPeriod));
}

Clock::time_point after(Clock::time_point start, double seconds)
{
  return start
         + std::chrono::duration_cast<Clock::duration>(
           std::chrono::duration<double>(seconds));
}

// What befalls the followed log while the writer goes on.
enum class Rotation {
  None,          // it only grows
  Rename,        // a new file takes its name every period
  CopyTruncate,  // the real rotator copies it away and empties it
};

// One soak run: the program's options (the operand "log" follows them),
// what befalls the log, and the seed of the writer's lines.
struct Soak_case {
  char const *name;
  std::vector<std::string> args;
  Rotation rotation;
  uint64_t seed;
};

void PrintTo(Soak_case const &k, std::ostream *os)
{
  *os << k.name;
}

Soak_case const soak_cases[] = {
  // One writer appends to a log as fast as it can while the program follows
  // it by descriptor: the output is every byte appended, once, in order.
  {"AWriterThatNeverStops",
   {"-f", "-s", "0.01", "-c", "+1"},
   Rotation::None,
   20240611},
  // The log is rotated every second while the program follows it by name:
  // the output is the writer's whole stream, each generation to its last
  // byte before the next one, and every rotation is told once.  The program
  // nearly always reads a generation's last bytes in a poll of its own, so
  // this run hardly ever needs the old file drained at the switch: the
  // rotation seldom falls between the poll that finds the old file
  // unchanged and the re-open.  Recheck.LastWordsBeforeTheSwitchAreNotLost
  // and Recheck.LastWordsOfARotatedFileWhileTheReopenIsSlow make that
  // moment.
  {"ALogRotatedEverySecond",
   {"-F", "--max-unchanged-stats=0", "-s", "0.01", "-c", "+1"},
   Rotation::Rename,
   20240612},
  // Copy-and-truncate rotation by the real rotator: the log keeps its inode,
  // every second logrotate copies it to log.1 and empties it, and the writer
  // goes on appending at its end.  The lines are numbered, so that the
  // output can be held against what was written.
  {"ALogCopiedAndTruncatedEverySecond",
   {"-F", "-s", "0.05", "-n", "+1"},
   Rotation::CopyTruncate,
   0},
};

Child start_soak(TempDir const &dir, Soak_case const &k)
{
  Invocation how;
  how.args = k.args;
  how.args.push_back("log");
  how.cwd = dir.path;
  return rt::start(how);
}

// ---------------------------------------------------------------------------
// The writer's line stream, under no rotation or under rotation by rename.

// Rotation number K by rename: the new file takes the name in one step, so
// that a re-check never finds the name missing; the old one lives on as
// log.K, no longer written, and *fd becomes the new one's.  A generation
// renamed away before the program took it up is never opened by name, so
// each rotation waits for the previous switch.
bool rotate_by_rename(TempDir const &dir, Shared &sh, int *fd, int k)
{
  auto const wait_from = Clock::now();
  while (sh.switches < k - 1) {
    if (sh.failed || seconds_since(wait_from) > kCatchUp) {
      sh.failure = "the program did not take up generation "
                   + std::to_string(k - 1);
      sh.failed = true;
      return false;
    }
    rt::sleep_for(0.001);
  }
  // The generation before is no longer read: keep the disk free of it.
  if (k >= 2)
    unlink((dir / ("log." + std::to_string(k - 1))).c_str());
  int const next = open((dir / "log.next").c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC,
                        0644);
  std::string const old_name = dir / ("log." + std::to_string(k));
  if (next < 0 || link((dir / "log").c_str(), old_name.c_str()) != 0
      || rename((dir / "log.next").c_str(), (dir / "log").c_str()) != 0) {
    sh.failure = std::string("rotation: ") + strerror(errno);
    sh.failed = true;
    return false;
  }
  close(*fd);
  *fd = next;
  return true;
}

void soak_stream(Soak_case const &k)
{
  bool const renames = k.rotation == Rotation::Rename;
  int const n_rotations = renames ? rotation_count() : 0;
  double const seconds = renames ? kPeriod * (n_rotations + 0.5)
                                 : soak_seconds(10);
  std::string const replaced =
    renames ? "rendle: 'log' has been replaced;  following end of new file\n"
            : "";
  TempDir dir;
  rt::write_file(dir / "log", "");
  Child c = start_soak(dir, k);
  Reaper reap{c};

  int fd = open((dir / "log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Shared sh;
  Expected_stream expected(k.seed);
  auto const start = Clock::now();
  std::thread writer([&] {
    write_stream(sh, &fd, k.seed, seconds, kPeriod, n_rotations,
                 [&](int n) { return rotate_by_rename(dir, sh, &fd, n); });
    sh.done = true;
  });
  read_along(c, sh, expected, replaced,
             after(start, seconds + kCatchUp * (renames ? 2 : 1)));
  sh.failed = sh.failed || !sh.done;
  writer.join();
  close(fd);
  double const elapsed = seconds_since(start);
  Result r = rt::stop(c);
  report(renames ? "rotation" : "follow", sh, sh.switches, elapsed);

  ASSERT_EQ(sh.failure, "");
  EXPECT_FALSE(expected.mismatch)
    << "output differs from the appended bytes at offset " << expected.checked;
  EXPECT_EQ(expected.checked, sh.written.load()) << "output fell behind";
  EXPECT_EQ(r.out, "") << "output after the writer's end";
  std::string err;
  for (int i = 0; i < n_rotations; i++)
    err += replaced;
  EXPECT_EQ(r.err, err);
}

// ---------------------------------------------------------------------------
// Numbered lines, under copy-and-truncate rotation by the real rotator.

constexpr size_t kLineSize = 64;

// "000000000000042 ------...\n": the number, zero-filled to 15 digits.
std::string numbered_line(uint64_t n)
{
  std::string const digits = std::to_string(n);
  std::string line(15 - std::min<size_t>(15, digits.size()), '0');
  line += digits;
  line += ' ';
  line.resize(kLineSize - 1, '-');
  line += '\n';
  return line;
}

// Appends the numbers of the whole lines of DATA to *numbers, and leaves in
// DATA what follows the last newline; false on a line of another form.
bool take_lines(std::string *data, std::vector<uint64_t> *numbers)
{
  size_t at = 0;
  for (size_t nl; (nl = data->find('\n', at)) != std::string::npos;
       at = nl + 1) {
    uint64_t const n = strtoull(data->c_str() + at, nullptr, 10);
    if (nl - at + 1 != kLineSize
        || data->compare(at, kLineSize, numbered_line(n)) != 0)
      return false;
    numbers->push_back(n);
  }
  data->erase(0, at);
  return true;
}

std::string find_program(char const *name)
{
  for (char const *dir : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin",
                          "/usr/bin", "/sbin", "/bin"}) {
    std::string const path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0)
      return path;
  }
  return "";
}

// Runs PROGRAM with ARGS, its output into the file LOG; true when it exits
// with status 0.
bool run_tool(std::string const &program, std::vector<std::string> const &args,
              std::string const &log)
{
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (auto const &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t const p = fork();
  if (p < 0)
    return false;
  if (p == 0) {
    int const fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status;
  return waitpid(p, &status, 0) == p && WIFEXITED(status)
         && WEXITSTATUS(status) == 0;
}

// What the writer, the rotator and the reading side of a copy-and-truncate
// run share.
struct Truncated_log {
  std::string path;
  int n_rotations;
  std::atomic<uint64_t> n_written{0};
  std::atomic<bool> rotating{true};
  std::atomic<bool> writing{true};
  // The first line of each generation, the one that landed at the start of
  // the emptied file.
  std::vector<uint64_t> generation_starts = {1};
  std::vector<uint64_t> kept;   // the lines of the rotator's copies
  std::vector<uint64_t> shown;  // the lines of the program's output
  std::string writer_failure;
  std::string rotator_failure;
};

// Appends one line per write, so that a truncation never cuts a line, at
// LINES_PER_SECOND until the rotations are over and a while after.
void write_numbered_lines(Truncated_log &log, double lines_per_second)
{
  int const fd = open(log.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    log.writer_failure = std::string("open: ") + strerror(errno);
    return;
  }
  auto const start = Clock::now();
  uint64_t n = 0;
  for (auto stop_at = Clock::time_point::max(); Clock::now() < stop_at;) {
    if (!log.rotating && stop_at == Clock::time_point::max())
      stop_at = Clock::now() + std::chrono::milliseconds(300);
    uint64_t const due =
      static_cast<uint64_t>(seconds_since(start) * lines_per_second);
    for (; n < due; n++) {
      std::string const line = numbered_line(n + 1);
      if (write(fd, line.data(), line.size())
          != static_cast<ssize_t>(line.size())) {
        log.writer_failure = std::string("write: ") + strerror(errno);
        close(fd);
        return;
      }
      if (n > 0 && lseek(fd, 0, SEEK_CUR) == static_cast<off_t>(kLineSize))
        log.generation_starts.push_back(n + 1);
      log.n_written = n + 1;
    }
    rt::sleep_for(0.001);
  }
  close(fd);
}

// Runs logrotate every period; keeps the numbers of each copy, which it
// then removes.
void rotate_by_copy(Truncated_log &log, TempDir const &dir,
                    std::string const &logrotate)
{
  std::string const conf = dir / "logrotate.conf";
  rt::write_file(conf, "\"" + log.path
                         + "\" {\n  copytruncate\n  rotate 1\n"
                           "  nocompress\n  missingok\n}\n");
  auto const start = Clock::now();
  std::string const copy = log.path + ".1";
  for (int k = 1; k <= log.n_rotations; k++) {
    rt::sleep_for(std::max(0.0, kPeriod * k - seconds_since(start)));
    if (!run_tool(logrotate, {"-f", "-s", dir / "state", conf},
                  dir / "logrotate.out")) {
      log.rotator_failure = "logrotate failed: "
                            + rt::read_file(dir / "logrotate.out");
      return;
    }
    std::string data = rt::read_file(copy);
    if (!take_lines(&data, &log.kept) || !data.empty()) {
      log.rotator_failure = "the copy " + std::to_string(k)
                            + " holds a broken line";
      return;
    }
    unlink(copy.c_str());
  }
}

// Takes up the program's output as it comes, until it holds the last line
// written; false on a broken line.
bool read_numbered(Child &c, Truncated_log &log, std::string *pending)
{
  auto const deadline =
    Clock::now()
    + std::chrono::seconds(log.n_rotations + static_cast<int>(kCatchUp));
  while (Clock::now() < deadline) {
    if (!log.writing && !log.shown.empty()
        && log.shown.back() >= log.n_written)
      break;
    rt::wait_for(
      c, [](Child const &ch) { return !ch.out_buf.empty(); }, 0.05);
    *pending += c.out_buf;
    c.out_buf.clear();
    if (!take_lines(pending, &log.shown))
      return false;
  }
  return true;
}

void report_numbered(Truncated_log const &log)
{
  uint64_t const written = log.n_written;
  uint64_t const missing = written
                           - std::min<uint64_t>(written, log.shown.size());
  printf("[   SOAK   ] copytruncate: %d rotations, %llu lines written, %llu "
         "kept by the rotator, %llu written by rendle, %llu missing\n",
         log.n_rotations, static_cast<unsigned long long>(written),
         static_cast<unsigned long long>(log.kept.size()),
         static_cast<unsigned long long>(log.shown.size()),
         static_cast<unsigned long long>(missing));
  fflush(stdout);
  testing::Test::RecordProperty("lines", std::to_string(written));
  testing::Test::RecordProperty("kept", std::to_string(log.kept.size()));
  testing::Test::RecordProperty("shown", std::to_string(log.shown.size()));
  testing::Test::RecordProperty("missing", std::to_string(missing));
}

// In order, each line once, and the last one there.  A gap may only be the
// end of a generation, lines the program had not read when the rotator
// emptied the file: the output goes on at the first line written after a
// truncation.
void check_numbered(Truncated_log const &log)
{
  std::vector<uint64_t> const &shown = log.shown;
  EXPECT_TRUE(std::adjacent_find(shown.begin(), shown.end(),
                                 std::greater_equal<uint64_t>())
              == shown.end())
    << "a line repeated or out of order";
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), 1u);
  EXPECT_EQ(shown.back(), log.n_written) << "output fell behind";
  for (size_t i = 1; i < shown.size(); i++) {
    if (shown[i] != shown[i - 1] + 1) {
      EXPECT_TRUE(std::binary_search(log.generation_starts.begin(),
                                     log.generation_starts.end(), shown[i]))
        << "lines " << shown[i - 1] + 1 << " to " << shown[i] - 1
        << " are missing, but they were written after a truncation";
    }
  }
}

void soak_copytruncate(Soak_case const &k)
{
  std::string const logrotate = find_program("logrotate");
  RT_REQUIRE(!logrotate.empty(), "logrotate", "logrotate is not installed");
  TempDir dir;
  Truncated_log log;
  log.path = dir / "log";
  log.n_rotations = rotation_count();
  rt::write_file(log.path, "");
  Child c = start_soak(dir, k);
  Reaper reap{c};

  std::thread writer([&] {
    write_numbered_lines(log, 10000);
    log.writing = false;
  });
  std::thread rotator([&] {
    rotate_by_copy(log, dir, logrotate);
    log.rotating = false;
  });
  std::string pending;
  bool well_formed = read_numbered(c, log, &pending);
  rotator.join();
  writer.join();
  Result r = rt::stop(c);
  pending += r.out;
  well_formed = well_formed && take_lines(&pending, &log.shown);
  // What the log still holds after the last rotation is kept too.
  std::string left_in_log = rt::read_file(log.path);
  take_lines(&left_in_log, &log.kept);
  report_numbered(log);

  ASSERT_EQ(log.writer_failure, "");
  ASSERT_EQ(log.rotator_failure, "");
  EXPECT_TRUE(well_formed) << "a broken line in the output";
  ASSERT_EQ(log.generation_starts.size(),
            static_cast<size_t>(log.n_rotations) + 1)
    << "a rotation found the log empty";
  check_numbered(log);
  std::string err;
  for (int i = 0; i < log.n_rotations; i++)
    err += "rendle: log: file truncated\n";
  EXPECT_EQ(r.err, err);
}

class SoakRun : public testing::TestWithParam<Soak_case> {};

TEST_P(SoakRun, Follows)
{
  Soak_case const &k = GetParam();
  if (k.rotation == Rotation::CopyTruncate)
    soak_copytruncate(k);
  else
    soak_stream(k);
}

INSTANTIATE_TEST_SUITE_P(Soak, SoakRun, testing::ValuesIn(soak_cases),
                         [](testing::TestParamInfo<Soak_case> const &run) {
                           return std::string(run.param.name);
                         });

}  // namespace
