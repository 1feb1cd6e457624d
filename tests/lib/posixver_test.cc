// The conforming POSIX version, from _POSIX2_VERSION or the default.
#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>

#include "posixver.h"

namespace {

// Each row sets or clears the variable before the call. A whole decimal number is accepted after
// leading blanks or a sign, and clamped to the int range, so 4294967296 gives INT_MAX; trailing
// text, even one blank, gives the default 199209.
TEST(Posix2Version, FromEnvironment)
{
  struct {
    char const *value;  // null: unset
    int expected;
  } const cases[] = {
    {nullptr, 199209},
    {"", 199209},
    {"200112", 200112},
    {"200809", 200809},
    {"  200112", 200112},
    {"+200112", 200112},
    {"-5", -5},
    {"200112x", 199209},
    {"200112 ", 199209},
    {"abc", 199209},
    {"0x200112", 199209},
    {"99999999999999999999", INT_MAX},
    {"-99999999999999999999", INT_MIN},
    {"4294967296", INT_MAX},
  };
  for (auto const &c : cases) {
    if (c.value)
      setenv("_POSIX2_VERSION", c.value, 1);
    else
      unsetenv("_POSIX2_VERSION");
    EXPECT_EQ(posix2_version(), c.expected) << (c.value ? c.value : "unset");
  }
  // The environment is process-wide, so the last row's value must not reach later tests.
  unsetenv("_POSIX2_VERSION");
}

}  // namespace
