// The copy in process, against a simulated file and standard output: the
// zero bytes that a follow read holds back at the end, writes once data
// follows them, and passes over where they were shown before.
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "copy.h"
#include "output.h"
#include "run_record.h"
#include "system.h"

namespace {

// The file as it was read, at most PIECE bytes a read; as it is now, when
// read again at an offset; and standard output.
std::string file;
std::string file_now;
size_t offset;
size_t piece;
std::string out;

size_t file_read(int, void *buf, size_t n)
{
  size_t const k = std::min({n, piece, file.size() - offset});
  memcpy(buf, file.data() + offset, k);
  offset += k;
  return k;
}

ssize_t file_pread(int, void *buf, size_t n, off_t at)
{
  size_t const from = std::min(file_now.size(), static_cast<size_t>(at));
  size_t const k = std::min(n, file_now.size() - from);
  memcpy(buf, file_now.data() + from, k);
  return static_cast<ssize_t>(k);
}

ssize_t out_write(int, void const *buf, size_t n)
{
  out.append(static_cast<char const *>(buf), n);
  return static_cast<ssize_t>(n);
}

bool not_a_terminal(int)
{
  return false;
}

std::string zeros(size_t n)
{
  return std::string(n, '\0');
}

TEST(Copy, ZeroBytesHeldWrittenAndPassedOver)
{
  static System fake;
  fake = real_system;
  fake.read = file_read;
  fake.pread = file_pread;
  fake.write = out_write;
  fake.is_terminal = not_a_terminal;
  // Static: standard output's diagnostics hook keeps pointing to it.
  static ::Run run(&fake);
  size_t const big = 200 * 1024;  // past one gathered chunk
  struct Case {
    char const *what;
    std::string input;
    std::string now;  // what the file holds when read again
    size_t piece;
    uintmax_t limit;
    uintmax_t shown;
    std::string written;
    uintmax_t count;  // returned: written and passed over
    uintmax_t held;
  } const cases[] = {
    {"no zero byte", "abc\n", "", 1024, COPY_TO_EOF, 0, "abc\n", 4, 0},
    {"ends in zeros", "abc\n" + zeros(5), "", 1024, COPY_TO_EOF, 0, "abc\n", 4,
     5},
    {"all zeros", zeros(5), "", 1024, COPY_TO_EOF, 0, "", 0, 5},
    {"zeros, then data", zeros(3) + "x", "", 1024, COPY_TO_EOF, 0,
     zeros(3) + "x", 4, 0},
    {"across reads", "a" + zeros(6) + "b" + zeros(3), "", 2, COPY_TO_EOF, 0,
     "a" + zeros(6) + "b", 8, 3},
    {"across chunks", zeros(big) + "x" + zeros(big), "", 1024, COPY_TO_EOF, 0,
     zeros(big) + "x", big + 1, big},
    {"to a limit", "ab" + zeros(3) + "cd", "", 1024, 5, 0, "ab", 2, 3},
    {"some shown", zeros(6) + "x", "", 1024, COPY_TO_EOF, 4, zeros(2) + "x", 7,
     0},
    {"shown, then data inside", zeros(3) + "x" + zeros(2) + "y", "", 2,
     COPY_TO_EOF, 10, "x" + zeros(2) + "y", 7, 0},
    {"shown, no data yet", zeros(6), "", 1024, COPY_TO_EOF, 4, "", 0, 6},
    {"shown across chunks", zeros(big) + "x", "", 1024, COPY_TO_EOF, big, "x",
     big + 1, 0},
    // A writer filling in place was part way through when the bytes were
    // read: the zero bytes before data are what the file holds now.
    {"filled meanwhile", "ab" + zeros(4) + "cd" + zeros(2), "abWXYZcd", 1024,
     COPY_TO_EOF, 0, "abWXYZcd", 8, 2},
    {"filled meanwhile, across reads", "a" + zeros(3) + "b", "aXYZb", 2,
     COPY_TO_EOF, 0, "aXYZb", 5, 0},
    {"filled meanwhile, after zeros shown", zeros(6) + "x",
     zeros(2) + "AB" + zeros(2) + "x", 1024, COPY_TO_EOF, 4,
     "AB" + zeros(2) + "x", 7, 0},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    file = c.input;
    file_now = c.now.empty() ? c.input : c.now;
    offset = 0;
    piece = c.piece;
    out.clear();
    setup_output(run);
    Last_bytes last{};
    Zero_bytes z = {c.shown, 0, 0};
    uintmax_t const n = dump_remainder(run, "f", 3, c.limit, &last, &z);
    flush_output(run);
    EXPECT_EQ(out, c.written);
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(z.held, c.held);
    // The last bytes kept are those before the read position, shown or
    // passed over.
    std::string const before = file_now.substr(0, n);
    std::string const kept =
      before.substr(before.size() - std::min(before.size(), LAST_BYTES_KEPT));
    EXPECT_EQ(std::string(last.bytes, last.n), kept);
  }
}

}  // namespace
