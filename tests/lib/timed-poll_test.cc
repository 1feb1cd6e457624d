// Waiting on descriptors for an interval to the nanosecond, with ppoll or
// with poll and the clock: an event ends the wait at once, whatever the
// interval, and with none the wait lasts the whole interval, never less.
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

#include "timed-poll.h"

namespace {

double since(struct timespec const &start)
{
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec)
         + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

TEST(TimedPoll, EventsAndIntervals)
{
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  struct pollfd in = {ends[0], POLLIN, 0};
  struct timespec const longest = {std::numeric_limits<time_t>::max(),
                                   999999999};
  struct timespec const short_wait = {0, 30000000};

  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  EXPECT_EQ(timed_poll(&in, 1, &short_wait), 0);
  EXPECT_GE(since(start), 0.030);

  ASSERT_EQ(write(ends[1], "x", 1), 1);
  for (struct timespec const *t :
       {&longest, &short_wait,
        static_cast<struct timespec const *>(nullptr)}) {
    in.revents = 0;
    EXPECT_EQ(timed_poll(&in, 1, t), 1);
    EXPECT_TRUE(in.revents & POLLIN);
  }
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
