// The diagnostic writer, the program name, stream closing and fail-stop
// allocation.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <unistd.h>

#include "harness.h"

#include "close-stream.h"
#include "error.h"
#include "progname.h"
#include "xmalloc.h"

namespace {

TEST(ProgramName, LibtoolDirectoriesOnly)
{
  struct Case {
    char const *argv0;
    char const *name;
  } const cases[] = {
    {"rendle", "rendle"},
    {"/usr/bin/rendle", "/usr/bin/rendle"},
    {"./rendle", "./rendle"},
    {"build/.libs/rendle", "rendle"},
    {"build/.libs/lt-rendle", "rendle"},
    {"/.libs/lt-x", "x"},
    {".libs/lt-rendle", ".libs/lt-rendle"},  // fewer than 7 bytes before
    {"/bin/lt-rendle", "/bin/lt-rendle"},
  };
  for (auto const &c : cases) {
    set_program_name(c.argv0);
    EXPECT_STREQ(program_name, c.name) << c.argv0;
  }
}

using rt::captured_stderr;

TEST(Error, LineShapes)
{
  set_program_name("prog");
  EXPECT_EQ(captured_stderr([] { error(0, 0, "plain %d", 7); }),
            "prog: plain 7\n");
  EXPECT_EQ(captured_stderr([] { error(0, ENOENT, "%s", "f"); }),
            "prog: f: No such file or directory\n");
  EXPECT_EQ(captured_stderr([] { error(0, 123456, "odd"); }),
            "prog: odd: Unknown system error\n");
}

TEST(ErrorDeathTest, NonZeroStatusExits)
{
  set_program_name("prog");
  EXPECT_EXIT(error(1, EACCES, "stop"), testing::ExitedWithCode(1),
              "^prog: stop: Permission denied\n$");
}

// An instrumented allocator announces a refused size on its own line first.
#if defined(__SANITIZE_ADDRESS__)
#define ALLOCATOR_NOTE "(==[0-9]+==WARNING: AddressSanitizer[^\n]*\n)?"
#else
#define ALLOCATOR_NOTE ""
#endif

TEST(XmallocDeathTest, OverflowingCountIsExhaustion)
{
  set_program_name("prog");
  EXPECT_EXIT(xnmalloc(SIZE_MAX / 2, 4), testing::ExitedWithCode(1),
              "^prog: memory exhausted\n$");
  EXPECT_EXIT(xmalloc(SIZE_MAX - 4096), testing::ExitedWithCode(1),
              "^" ALLOCATOR_NOTE "prog: memory exhausted\n$");
  // A product that fits is the size of the block: all of it is writable
  // (the sanitizers see a write past a short block).
  size_t const n = 1000, size = 24;
  void *p = xnmalloc(n, size);
  memset(p, 0xa5, n * size);
  EXPECT_GE(malloc_usable_size(p), n * size);
  EXPECT_EQ(xrealloc(p, 0), nullptr);
}

TEST(CloseStream, LostOutputIsFailure)
{
  // Pending bytes that cannot be written.
  FILE *full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  fputs("x", full);
  errno = 0;
  EXPECT_EQ(close_stream(full), -1);
  EXPECT_EQ(errno, ENOSPC);

  // An earlier failed write whose cause is gone.
  full = fopen("/dev/full", "w");
  setvbuf(full, nullptr, _IONBF, 0);
  fputs("x", full);
  ASSERT_TRUE(ferror(full));
  EXPECT_EQ(close_stream(full), -1);
  EXPECT_EQ(errno, 0);

  // A descriptor that was never open, with nothing written: no loss.
  int fd = open("/dev/null", O_WRONLY);
  FILE *never = fdopen(fd, "w");
  close(fd);
  EXPECT_EQ(close_stream(never), 0);

  FILE *ok = fopen("/dev/null", "w");
  fputs("fine", ok);
  EXPECT_EQ(close_stream(ok), 0);
}

}  // namespace
