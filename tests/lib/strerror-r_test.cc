// The C library's text of an error number, whichever variant of strerror_r
// the build has: a known number's text whole or cut to the buffer, an
// unknown one refused, so that the caller says so in its own words.
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "harness.h"
#include "strerror-r.h"

namespace {

TEST(StrerrorR, KnownUnknownAndShortBuffers)
{
  char buf[256];
  ASSERT_TRUE(error_text(ENOENT, buf, sizeof buf));
  EXPECT_EQ(std::string(buf), rt::sys(ENOENT));
  EXPECT_FALSE(error_text(123456, buf, sizeof buf));
  // Cut or refused, never past the buffer.
  char small[8];
  memset(small, 'x', sizeof small);
  if (error_text(ENOENT, small, 4)) {
    EXPECT_LE(strlen(small), 3U);
  }
  EXPECT_EQ(small[4], 'x');
}

}  // namespace
