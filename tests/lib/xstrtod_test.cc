// Floating-point arguments: xstrtod's success rules, and c_strtod reading
// "." as the decimal point whatever the numeric locale.
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "c-strtod.h"
#include "harness.h"
#include "xstrtod.h"

namespace {

// One table of whole arguments is run twice, first in the starting locale and then in one with a
// decimal comma, and must give the same results both times. Other tests cover NaN, which equals
// nothing and so cannot sit in the table, the end pointer and overflow.
struct Case {
  char const *in;
  bool ok;
  double value;  // checked when ok
};

Case const whole_argument[] = {
  {"1.5", true, 1.5},      {"  2", true, 2},    {"1e-3", true, 1e-3},
  {"inf", true, INFINITY}, {"0x1p3", true, 8},  {"-0", true, 0},
  {"0", true, 0},          {"1e-400", true, 0},  // underflow to 0 is no error
  {"1,5", false, 0},       {"2 ", false, 0},    {"", false, 0},
  {"abc", false, 0},       {"1e999", false, 0}, {"-1e999", false, 0},
};

void check_table()
{
  for (auto const &c : whole_argument) {
    SCOPED_TRACE(std::string("\"") + c.in + "\"");
    // No row expects -7, so a success that stores nothing is caught.
    double v = -7;
    EXPECT_EQ(xstrtod(c.in, nullptr, &v, c_strtod), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(Xstrtod, WholeArgument)
{
  check_table();
}

TEST(Xstrtod, NanConverts)
{
  double v = 0;
  EXPECT_TRUE(xstrtod("nan", nullptr, &v, c_strtod));
  EXPECT_TRUE(std::isnan(v));
}

TEST(Xstrtod, EndPointerAllowsTrailingText)
{
  char const *end = nullptr;
  double v = 0;
  char const in[] = "2.5xyz";
  EXPECT_TRUE(xstrtod(in, &end, &v, c_strtod));
  EXPECT_EQ(v, 2.5);
  // "2.5" is three bytes long, so the end pointer stops at the "x".
  EXPECT_EQ(end, in + 3);

  char const none[] = "xyz";
  EXPECT_FALSE(xstrtod(none, &end, &v, c_strtod));
  EXPECT_EQ(end, none);
}

TEST(Xstrtod, OverflowStoresValueAndFails)
{
  double v = 0;
  EXPECT_FALSE(xstrtod("1e999", nullptr, &v, c_strtod));
  // The call fails, yet the infinity from the overflow is still stored.
  EXPECT_EQ(v, HUGE_VAL);
}

TEST(CStrtod, DecimalCommaLocale)
{
  std::string const dir = rt::shared_locale("de_DE.UTF-8", "de_DE", "UTF-8");
  RT_REQUIRE(!dir.empty(), "locales", "localedef cannot build de_DE.UTF-8");
  setenv("LOCPATH", dir.c_str(), 1);
  // Copied because a later setlocale call may overwrite the string it returned.
  char *old = strdup(setlocale(LC_NUMERIC, nullptr));
  ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  // The locale itself reads the comma.
  ASSERT_EQ(strtod("0,5", nullptr), 0.5);

  // Under the comma locale "1.5" must still convert and "1,5" must still fail.
  check_table();
  // The caller's locale is back, and a range error still shows.
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
  // A successful conversion does not clear errno, so it is zeroed to tie ERANGE to this call.
  errno = 0;
  c_strtod("1e999", nullptr);
  EXPECT_EQ(errno, ERANGE);

  setlocale(LC_NUMERIC, old);
  free(old);
  unsetenv("LOCPATH");
}

}  // namespace
