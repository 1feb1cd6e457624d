// Reads through safe_read and descriptors through the *_safer wrappers.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include "dup-safer.h"
#include "fd-safer.h"
#include "harness.h"
#include "open-safer.h"
#include "safe-read.h"

namespace {

// Drives the read wrapper over pipes and the descriptor wrappers over real low numbers. The pipe
// passes through three states in order: empty with a writer, holding three bytes, and empty with
// no writer.
TEST(SafeRead, EndOfFileAndNonBlockingEmptyPipe)
{
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  char buf[16];
  errno = 0;
  EXPECT_EQ(safe_read(p[0], buf, sizeof buf), SAFE_READ_ERROR);
  EXPECT_EQ(errno, EAGAIN);
  ASSERT_EQ(write(p[1], "abc", 3), 3);
  EXPECT_EQ(safe_read(p[0], buf, sizeof buf), 3u);
  // With the last write end closed, the empty pipe reports end of file as 0 instead of EAGAIN.
  close(p[1]);
  EXPECT_EQ(safe_read(p[0], buf, sizeof buf), 0u);
  close(p[0]);
}

void on_alarm(int)
{
}

TEST(SafeRead, InterruptedReadIsRepeated)
{
  struct sigaction sa = {};
  sa.sa_handler = on_alarm;  // no SA_RESTART: read fails with EINTR
  struct sigaction old;
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  rt::Helper writer{fork()};
  // The child writes after 300 ms, while the parent's alarm fires at 50 ms, so the signal lands in
  // a blocked read and the data comes only to a repeated one.
  if (writer.pid == 0) {
    usleep(300000);
    (void)!write(p[1], "late", 4);
    _exit(0);
  }
  itimerval t = {};
  t.it_value.tv_usec = 50000;
  setitimer(ITIMER_REAL, &t, nullptr);
  char buf[16];
  EXPECT_EQ(safe_read(p[0], buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "late");
  sigaction(SIGALRM, &old, nullptr);
  close(p[0]);
  close(p[1]);
}

TEST(SaferDescriptors, NeverStandardNumbers)
{
  // Keeps the real standard input so that it can be put back once number 0 has been freed.
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  int fd = open_safer("/dev/null", O_RDONLY);
  EXPECT_GE(fd, 3);
  EXPECT_EQ(fcntl(0, F_GETFD), -1) << "descriptor 0 must stay closed";
  // open takes the lowest free number, which is 0 here, giving fd_safer a descriptor it has to
  // move.
  int low = open("/dev/null", O_RDONLY);
  ASSERT_EQ(low, 0);
  int moved = fd_safer(low);
  EXPECT_GE(moved, 3);
  EXPECT_EQ(fcntl(0, F_GETFD), -1) << "fd_safer closes the low descriptor";
  EXPECT_EQ(fd_safer(-1), -1);
  EXPECT_EQ(fd_safer(fd), fd);
  int dup = dup_safer(fd);
  EXPECT_GE(dup, 3);
  close(fd);
  close(moved);
  close(dup);
  ASSERT_EQ(dup2(saved, 0), 0);
  close(saved);
  errno = 0;
  EXPECT_EQ(open_safer("/nonexistent/x", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
