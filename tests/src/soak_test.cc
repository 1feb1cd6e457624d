// Soak: following under a writer that never lets up, checked byte for byte
// as the output streams in, and log rotation at the moment that loses data
// when the old file is not read to its end.
//
// The soak runs are short by default (about 15 seconds in all); the
// environment variable RENDLE_SOAK_SECONDS makes each of them last that long
// for a local run, past ctest's time limit:
//   RENDLE_SOAK_SECONDS=120 rendle_tests --gtest_filter='Soak.*'
// The first run's log grows at the program's pace, some gigabytes in a long
// run, which also takes the read position past 4 GiB.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

using rt::Child;
using rt::Reaper;
using rt::Invocation;
using rt::Result;
using rt::TempDir;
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
  explicit Line_source(uint64_t seed) : rng(seed) {}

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
  explicit Expected_stream(uint64_t seed) : src(seed) {}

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
// counts the messages REPLACED (unless empty), until the writer is done and the output
// has caught up, or `deadline`.  Standard error is kept in c.err_buf.
void read_along(Child &c, Shared &sh, Expected_stream &expected,
                std::string const &replaced, Clock::time_point deadline)
{
  std::vector<char> buf(1 << 16);
  while (Clock::now() < deadline && c.out >= 0) {
    if (sh.done && sh.checked == sh.written)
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

void report(char const *name, Shared const &sh, int rotations,
            double seconds)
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

// One writer appends to a log as fast as it can while the program follows
// it by descriptor: the output is every byte appended, once, in order.
TEST(Soak, FollowsAWriterThatNeverStops)
{
  double const seconds = soak_seconds(10);
  uint64_t const seed = 20240611;
  TempDir dir;
  rt::write_file(dir / "log", "");
  Invocation how;
  how.args = {"-f", "-s", "0.01", "-c", "+1", "log"};
  how.cwd = dir.path;
  Child c = rt::start(how);
  Reaper reap{c};

  int fd = open((dir / "log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Shared sh;
  Expected_stream expected(seed);
  auto const start = Clock::now();
  std::thread writer([&] {
    write_stream(sh, &fd, seed, seconds, 0, 0, nullptr);
    sh.done = true;
  });
  read_along(c, sh, expected, "",
             start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(seconds + kCatchUp)));
  sh.failed = sh.failed || !sh.done;
  writer.join();
  close(fd);
  double const elapsed = seconds_since(start);
  Result r = rt::stop(c);
  report("follow", sh, 0, elapsed);

  ASSERT_EQ(sh.failure, "");
  EXPECT_FALSE(expected.mismatch)
    << "output differs from the appended bytes at offset " << expected.checked;
  EXPECT_EQ(expected.checked, sh.written.load()) << "output fell behind";
  EXPECT_EQ(r.out, "") << "output after the writer's end";
  EXPECT_EQ(r.err, "");
}

// The log is rotated every second while the program follows it by name:
// each generation is written to its last byte before the next one, so the
// output is the writer's whole stream, and every rotation is told once.
TEST(Soak, FollowsALogRotatedEverySecond)
{
  double const period = 1;
  int const n_rotations =
    std::max(5, static_cast<int>(soak_seconds(5) / period));
  double const seconds = period * (n_rotations + 0.5);
  uint64_t const seed = 20240612;
  TempDir dir;
  rt::write_file(dir / "log", "");
  Invocation how;
  how.args = {"-F", "--max-unchanged-stats=0", "-s", "0.01", "-c", "+1",
              "log"};
  how.cwd = dir.path;
  Child c = rt::start(how);
  Reaper reap{c};
  std::string const replaced =
    "rendle: 'log' has been replaced;  following end of new file\n";

  int fd = open((dir / "log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Shared sh;
  Expected_stream expected(seed);
  // The new file takes the name in one step, so that a re-check never
  // finds the name missing; the old one lives on as log.N, no longer
  // written.  A generation renamed away before the program took it up is
  // never opened by name, so each rotation waits for the previous switch.
  auto rotate = [&](int k) {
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
    close(fd);
    fd = next;
    return true;
  };
  auto const start = Clock::now();
  std::thread writer([&] {
    write_stream(sh, &fd, seed, seconds, period, n_rotations, rotate);
    sh.done = true;
  });
  read_along(c, sh, expected, replaced,
             start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(
                         seconds + kCatchUp * 2)));
  sh.failed = sh.failed || !sh.done;
  writer.join();
  close(fd);
  double const elapsed = seconds_since(start);
  Result r = rt::stop(c);
  report("rotation", sh, sh.switches, elapsed);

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
// The rotation at the worst moment: the program has just seen the old file
// unchanged and re-opens the name, and in between the writer appends its
// last words to the old file and rotates.  The program is traced and held
// at that very open, which makes the moment exact.

// Whether the traced process's system call now entering opens NAME.
bool opens(pid_t p, __ptrace_syscall_info const &info, std::string const &name)
{
  if (info.op != PTRACE_SYSCALL_INFO_ENTRY || info.entry.nr != SYS_openat)
    return false;
  char path[256] = {};
  iovec local = {path, sizeof path - 1};
  iovec remote = {reinterpret_cast<void *>(info.entry.args[1]), sizeof path - 1};
  if (process_vm_readv(p, &local, 1, &remote, 1, 0) <= 0)
    return false;
  return name == path;
}

// Runs the traced program until it enters its Nth open of NAME, calls
// `at_open` there, and lets it go on untraced.  False when it never got
// there within `timeout`.
bool hold_at_open(Child &t, std::string const &name, int nth,
                  std::function<void()> const &at_open, double timeout)
{
  // A watchdog ends a run that never gets there; waitpid then returns.
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::duration<double>(timeout),
                     [&] { return finished; }))
      kill(t.pid, SIGKILL);
  });
  auto stop_watchdog = [&] {
    {
      std::lock_guard<std::mutex> lock(m);
      finished = true;
    }
    cv.notify_one();
    watchdog.join();
  };

  int status;
  if (waitpid(t.pid, &status, 0) != t.pid || !WIFSTOPPED(status)) {
    stop_watchdog();
    return false;
  }
  ptrace(PTRACE_SETOPTIONS, t.pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int seen = 0;
  int sig = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, t.pid, nullptr, sig) != 0
        || waitpid(t.pid, &status, 0) != t.pid || !WIFSTOPPED(status)) {
      stop_watchdog();
      return false;
    }
    sig = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      sig = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info = {};
    ptrace(PTRACE_GET_SYSCALL_INFO, t.pid, sizeof info, &info);
    if (opens(t.pid, info, name) && ++seen == nth)
      break;
  }
  at_open();
  bool const detached = ptrace(PTRACE_DETACH, t.pid, nullptr, nullptr) == 0;
  stop_watchdog();
  return detached;
}

TEST(Rotation, LastWordsBeforeTheSwitchAreNotLost)
{
  struct Case {
    char const *what;
    std::vector<std::string> operands;
    std::string initial;  // the output before the rotation
    std::string after;    // the output from the rotation on
    bool recreate = true;  // a new file takes the name, or none does
    std::string err =
      "rendle: 'log' has been replaced;  following end of new file\n";
  };
  Case const cases[] = {
    {"one operand", {"log"}, "old\n", "late\nnew\n"},
    // The late line comes under its own file's header, and the new file's data
    // goes on under it.
    {"headers",
     {"log", "other"},
     "==> log <==\nold\n\n==> other <==\nx\n",
     "\n==> log <==\nlate\nnew\n"},
    // Removed for good: its last words still come out before it is dropped.
    {"removed", {"log"}, "old\n", "late\n", false,
     "rendle: 'log' has become inaccessible: No such file or directory\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    rt::write_file(dir / "log", "old\n");
    rt::write_file(dir / "other", "x\n");
    std::vector<std::string> args = {"-F", "--max-unchanged-stats=0", "-s",
                                     "0.01"};
    args.insert(args.end(), k.operands.begin(), k.operands.end());
    Invocation how;
    how.args = args;
    how.cwd = dir.path;
    how.traced = true;
    Child t = rt::start(how);
    Reaper reap{t};
    // The first open of the name is the initial pass's; the second is the
    // re-check after the first unchanged poll.
    bool const held = hold_at_open(
      t, "log", 2,
      [&] {
        rt::append_file(dir / "log", "late\n");
        EXPECT_EQ(rename((dir / "log").c_str(), (dir / "log.1").c_str()), 0);
        if (k.recreate)
          rt::write_file(dir / "log", "new\n");
      },
      20);
    // A message may come after the data it follows, so both are awaited.
    std::string const want = k.initial + k.after;
    rt::wait_for(
      t,
      [&](Child const &c) {
        return c.out_buf.size() >= want.size() && c.err_buf.size() >= k.err.size();
      },
      10);
    Result const r = rt::stop(t, SIGKILL);
    ASSERT_TRUE(held) << "never re-opened the name\nout: " << r.out
                      << "\nerr: " << r.err;
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, k.err);
  }
}

}  // namespace
