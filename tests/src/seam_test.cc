// What the seam lets the suite reach without a real failure of the kernel:
// a poll on standard output that fails, the /proc state of a watched
// process fed as a buffer, and the standard inputs given up before the
// loop.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "follow.h"
#include "output.h"
#include "run_record.h"
#include "system.h"
#include "writer.h"

namespace {

// Standard output a pipe whose poll fails with the errors in turn, then
// succeeds; the calls are counted.
int const *poll_errors;
int n_polls;

int pipe_stdout_fstat(int fd, struct stat *st)
{
  *st = {};
  st->st_mode = fd == STDOUT_FILENO ? S_IFIFO | 0600 : S_IFREG | 0644;
  return 0;
}

int failing_poll(struct pollfd *, nfds_t, struct timespec const *)
{
  int const e = poll_errors[n_polls++];
  if (e == 0)
    return 0;
  errno = e;
  return -1;
}

int no_sleep(double)
{
  return 0;
}

// Runs pause_watching_output with the poll failing as ERRORS say, in a
// child (standard output's kind is learnt once a process); exits with the
// result, 10 + the number of polls.
[[noreturn]] void pause_with(int const *errors)
{
  static System fake;
  fake = real_system;
  fake.fstat = pipe_stdout_fstat;
  fake.timed_poll = failing_poll;
  fake.sleep = no_sleep;
  static Run run(&fake);
  poll_errors = errors;
  int const r = pause_watching_output(run, 0.01);
  _exit(r == 0 ? 10 + n_polls : 100 + n_polls);
}

// The same for the wait before a read that may block: the poll is made
// again only when interrupted; any other failure is left to the read.
[[noreturn]] void await_with(int const *errors)
{
  static System fake;
  fake = real_system;
  fake.fstat = pipe_stdout_fstat;
  fake.timed_poll = failing_poll;
  static Run run(&fake);
  poll_errors = errors;
  await_input_watching_output(run, STDIN_FILENO);
  _exit(10 + n_polls);
}

// A poll that fails for another reason than an interruption is not made
// again: the pause fails at once, as the loop then reports.  An
// interruption starts the pause again.
TEST(SeamDeathTest, PauseRetriesOnlyAnInterruptedPoll)
{
  static int const bad_descriptor[] = {EBADF, EBADF, EBADF, 0};
  static int const interrupted[] = {EINTR, EINTR, 0};
  static int const no_memory[] = {ENOMEM, 0};
  EXPECT_EXIT(pause_with(bad_descriptor), testing::ExitedWithCode(101), "");
  EXPECT_EXIT(pause_with(no_memory), testing::ExitedWithCode(101), "");
  EXPECT_EXIT(pause_with(interrupted), testing::ExitedWithCode(13), "");
  EXPECT_EXIT(await_with(bad_descriptor), testing::ExitedWithCode(11), "");
  EXPECT_EXIT(await_with(interrupted), testing::ExitedWithCode(13), "");
}

// "PID (COMMAND) STATE": the state follows the last ")", whatever the
// command holds, and a process that is dead but not yet reaped (X) has
// ended as a zombie (Z) has.
TEST(Seam, ProcStateOfTheWatchedProcess)
{
  struct Case {
    char const *stat;
    bool ended;
  } const cases[] = {
    {"4242 (writer) Z 1 4242", true},
    {"4242 (writer) X 1 4242", true},
    {"4242 (writer) x 1 4242", true},
    {"4242 (writer) S 1 4242", false},
    {"4242 (writer) R 1 4242", false},
    {"4242 (a) R (b) Z 1 4242", true},
    {"4242 (a) Z (b) S 1 4242", false},
    {"4242 (a) R (b) X 1", true},
    {"4242 ()) Z 1", true},
    {"4242 (writer)", false},
    {"4242 (writer)Z", false},
    {"no parenthesis Z", false},
    {"", false},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.stat);
    EXPECT_EQ(proc_stat_says_ended(c.stat, strlen(c.stat)), c.ended);
  }
}

// Standard input that is a FIFO or a pipe is given up before the loop,
// also when nothing came through it yet (a writer that comes late); a
// named FIFO and a standard input that is a file are followed.
TEST(Seam, PipedStandardInputIsGivenUpBeforeTheLoop)
{
  auto const open_record = [](char const *operand, mode_t mode,
                              uintmax_t read_pos) {
    struct stat st {};
    st.st_mode = mode;
    return start_reading(operand, operand[0] == '-' ? 0 : 3, read_pos, st,
                         Blocking::blocking, false);
  };
  struct Case {
    char const *what;
    File_spec f;
    Operand_state after;
  } const cases[] = {
    {"a pipe read to its end", open_record("-", S_IFIFO | 0600, 12),
     Operand_state::set_aside},
    {"a FIFO whose writer comes late", open_record("-", S_IFIFO | 0600, 0),
     Operand_state::set_aside},
    {"a named FIFO", open_record("fifo", S_IFIFO | 0600, 0),
     Operand_state::reading},
    {"a file on standard input", open_record("-", S_IFREG | 0644, 0),
     Operand_state::reading},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    File_spec f = c.f;
    size_t const viable = give_up_piped_stdin(&f, 1);
    EXPECT_EQ(f.state(), c.after);
    EXPECT_EQ(viable, c.after == Operand_state::reading ? 1u : 0u);
  }
}

}  // namespace
