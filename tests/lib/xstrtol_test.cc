// Integer parsing with multiplier suffixes: result codes, values, suffix
// sets and saturation.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

#include "harness.h"
#include "xstrtol.h"

namespace {

constexpr char const COUNT_SET[] = "bkKmMGTPEZY0";
constexpr uintmax_t MAX = UINTMAX_MAX;
constexpr uintmax_t UNTOUCHED = 4242;

struct Case {
  char const *in;
  char const *suffixes;
  strtol_error code;
  uintmax_t value;  // UNTOUCHED where nothing may be stored
};

TEST(Xstrtoumax, Table)
{
  Case const cases[] = {
    {"10", COUNT_SET, LONGINT_OK, 10},
    {"+10", COUNT_SET, LONGINT_OK, 10},
    {" \t10", COUNT_SET, LONGINT_OK, 10},
    {"0", COUNT_SET, LONGINT_OK, 0},
    {"007", COUNT_SET, LONGINT_OK, 7},
    // Negative numbers are refused before the conversion could wrap them.
    {"-1", COUNT_SET, LONGINT_INVALID, UNTOUCHED},
    {"  -1", COUNT_SET, LONGINT_INVALID, UNTOUCHED},
    {"-0", COUNT_SET, LONGINT_INVALID, UNTOUCHED},
    {"+-1", COUNT_SET, LONGINT_INVALID, UNTOUCHED},
    {"", COUNT_SET, LONGINT_INVALID, UNTOUCHED},
    {" ", COUNT_SET, LONGINT_INVALID, UNTOUCHED},
    {"x", COUNT_SET, LONGINT_INVALID, UNTOUCHED},
    {"+k", COUNT_SET, LONGINT_INVALID, UNTOUCHED},
    {" k", COUNT_SET, LONGINT_INVALID, UNTOUCHED},
    // A suffix alone is one of its unit.
    {"k", COUNT_SET, LONGINT_OK, 1024},
    {"KB", COUNT_SET, LONGINT_OK, 1000},
    {"b", COUNT_SET, LONGINT_OK, 512},
    {"1k", COUNT_SET, LONGINT_OK, 1024},
    {"1K", COUNT_SET, LONGINT_OK, 1024},
    {"1kB", COUNT_SET, LONGINT_OK, 1000},
    {"1KB", COUNT_SET, LONGINT_OK, 1000},
    {"1KD", COUNT_SET, LONGINT_OK, 1000},
    {"1KiB", COUNT_SET, LONGINT_OK, 1024},
    {"1m", COUNT_SET, LONGINT_OK, 1048576},
    {"1MB", COUNT_SET, LONGINT_OK, 1000000},
    {"1M", COUNT_SET, LONGINT_OK, 1048576},
    {"1MiB", COUNT_SET, LONGINT_OK, 1048576},
    {"1G", COUNT_SET, LONGINT_OK, 1ull << 30},
    {"1GB", COUNT_SET, LONGINT_OK, 1000000000},
    {"1T", COUNT_SET, LONGINT_OK, 1ull << 40},
    {"1P", COUNT_SET, LONGINT_OK, 1ull << 50},
    {"1E", COUNT_SET, LONGINT_OK, 1ull << 60},
    {"1EB", COUNT_SET, LONGINT_OK, 1000000000000000000ull},
    {"2b", COUNT_SET, LONGINT_OK, 1024},
    // The second part is consumed, but "b" does not scale by the base.
    {"1bB", COUNT_SET, LONGINT_OK, 512},
    {"1biB", COUNT_SET, LONGINT_OK, 512},
    {"1bD", COUNT_SET, LONGINT_OK, 512},
    {"1Ki", COUNT_SET, LONGINT_INVALID_SUFFIX_CHAR, 1024},
    {"1KBx", COUNT_SET, LONGINT_INVALID_SUFFIX_CHAR, 1000},
    {"1kk", COUNT_SET, LONGINT_INVALID_SUFFIX_CHAR, 1024},
    {"1x", COUNT_SET, LONGINT_INVALID_SUFFIX_CHAR, 1},
    {"1g", COUNT_SET, LONGINT_INVALID_SUFFIX_CHAR, 1},
    {"5 ", COUNT_SET, LONGINT_INVALID_SUFFIX_CHAR, 5},
    {"18446744073709551615", COUNT_SET, LONGINT_OK, MAX},
    {"18446744073709551616", COUNT_SET, LONGINT_OVERFLOW, MAX},
    {"99999999999999999999999", COUNT_SET, LONGINT_OVERFLOW, MAX},
    {"15E", COUNT_SET, LONGINT_OK, 15ull << 60},
    {"16E", COUNT_SET, LONGINT_OVERFLOW, MAX},
    {"1Y", COUNT_SET, LONGINT_OVERFLOW, MAX},
    {"1Z", COUNT_SET, LONGINT_OVERFLOW, MAX},
    {"18446744073709551615k", COUNT_SET, LONGINT_OVERFLOW, MAX},
    {"18446744073709551616x", COUNT_SET,
     LONGINT_INVALID_SUFFIX_CHAR_WITH_OVERFLOW, MAX},
    {"16Ex", COUNT_SET, LONGINT_INVALID_SUFFIX_CHAR_WITH_OVERFLOW, MAX},
    // The empty set admits no suffix at all.
    {"5", "", LONGINT_OK, 5},
    {"5k", "", LONGINT_INVALID_SUFFIX_CHAR, 5},
    {"k", "", LONGINT_INVALID, UNTOUCHED},
    // Without '0' only the letter is consumed, and the base stays 1024.
    {"5b", "b", LONGINT_OK, 2560},
    {"5c", "b", LONGINT_INVALID_SUFFIX_CHAR, 5},
    {"5bf", "b", LONGINT_INVALID_SUFFIX_CHAR, 2560},
    {"1kB", "k", LONGINT_INVALID_SUFFIX_CHAR, 1024},
    // Letters outside the count set, when a caller admits them.
    {"3B", "B", LONGINT_OK, 3072},
    {"3c", "c", LONGINT_OK, 3},
    {"3w", "w", LONGINT_OK, 6},
    {"1g", "g", LONGINT_OK, 1ull << 30},
    {"1t", "t", LONGINT_OK, 1ull << 40},
    // In the set, but no multiplier for it.
    {"3q", "q", LONGINT_INVALID_SUFFIX_CHAR, 3},
    // A null set leaves any trailing text unread.
    {"7xyz", nullptr, LONGINT_OK, 7},
    {"k", nullptr, LONGINT_INVALID, UNTOUCHED},
    {"18446744073709551616z", nullptr, LONGINT_OVERFLOW, MAX},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.in + "\" set "
                 + (c.suffixes ? c.suffixes : "(null)"));
    uintmax_t v = UNTOUCHED;
    EXPECT_EQ(xstrtoumax(c.in, nullptr, 10, &v, c.suffixes), c.code);
    EXPECT_EQ(v, c.value);
  }
}

TEST(Xstrtoumax, EndPointer)
{
  struct {
    char const *in;
    char const *suffixes;
    size_t end;
  } const cases[] = {
    {"12", "", 2},           {"12kB", COUNT_SET, 4}, {"12KiBx", COUNT_SET, 5},
    {"12Kix", COUNT_SET, 3}, {"12x", COUNT_SET, 2},  {"k", COUNT_SET, 1},
    {"5bf", "b", 2},
  };
  for (auto const &c : cases) {
    char *end = nullptr;
    uintmax_t v;
    xstrtoumax(c.in, &end, 10, &v, c.suffixes);
    EXPECT_EQ(end - c.in, static_cast<ptrdiff_t>(c.end)) << c.in;
  }
}

TEST(Xstrtoumax, OtherBases)
{
  uintmax_t v = 0;
  EXPECT_EQ(xstrtoumax("ff", nullptr, 16, &v, ""), LONGINT_OK);
  EXPECT_EQ(v, 255u);
  EXPECT_EQ(xstrtoumax("0x10", nullptr, 0, &v, ""), LONGINT_OK);
  EXPECT_EQ(v, 16u);
}

// What a caller that breaks the rule sees: the platform's assertion line,
// whole, with the expression and the source and line it has always named,
// and the process ends by SIGABRT, for either side of the range.
TEST(XstrtoumaxDeathTest, BaseOutOfRange)
{
  RT_SKIP_UNDER_EMULATION(
    "the emulator adds its own report of a fatal signal");
  std::string const line =
    std::string("^") + program_invocation_short_name
    + ": lib/xstrtol\\.cc:96: [^:\n]+: Assertion `0 <= strtol_base && "
      "strtol_base <= 36' failed\\.\n$";
  for (int base : {37, -1, INT_MAX}) {
    SCOPED_TRACE(base);
    uintmax_t v;
    EXPECT_EXIT(xstrtoumax("1", nullptr, base, &v, ""),
                testing::KilledBySignal(SIGABRT), line);
  }
}

TEST(Xstrtoul, SameRulesNarrowValue)
{
  struct {
    char const *in;
    char const *suffixes;
    strtol_error code;
    unsigned long value;
  } const cases[] = {
    {"2147483647", "", LONGINT_OK, 2147483647ul},
    {"-1", "", LONGINT_INVALID, 99},
    {"1k", "", LONGINT_INVALID_SUFFIX_CHAR, 1},
    {"1k", COUNT_SET, LONGINT_OK, 1024},
    {"", "", LONGINT_INVALID, 99},
    {"99999999999999999999", "", LONGINT_OVERFLOW, ULONG_MAX},
  };
  for (auto const &c : cases) {
    unsigned long v = 99;
    EXPECT_EQ(xstrtoul(c.in, nullptr, 10, &v, c.suffixes), c.code) << c.in;
    EXPECT_EQ(v, c.value) << c.in;
  }
}

TEST(BkmScale, SaturatesAndStaysSaturated)
{
  uintmax_t x = MAX / 2 + 1;
  EXPECT_EQ(bkm_scale(&x, 2), LONGINT_OVERFLOW);
  EXPECT_EQ(x, MAX);
  EXPECT_EQ(bkm_scale(&x, 1), LONGINT_OK);
  EXPECT_EQ(bkm_scale(&x, 2), LONGINT_OVERFLOW);
  EXPECT_EQ(x, MAX);

  uintmax_t y = MAX / 2;
  EXPECT_EQ(bkm_scale(&y, 2), LONGINT_OK);
  EXPECT_EQ(y, MAX - 1);

  uintmax_t z = 16;
  EXPECT_EQ(bkm_scale_by_power(&z, 1024, 6), LONGINT_OVERFLOW);
  EXPECT_EQ(z, MAX);
  z = 3;
  EXPECT_EQ(bkm_scale_by_power(&z, 1000, 6), LONGINT_OK);
  EXPECT_EQ(z, 3000000000000000000ull);
  z = 3;
  EXPECT_EQ(bkm_scale_by_power(&z, 1024, 0), LONGINT_OK);
  EXPECT_EQ(z, 3u);

  unsigned long n = ULONG_MAX / 512 + 1;
  EXPECT_EQ(bkm_scale(&n, 512), LONGINT_OVERFLOW);
  EXPECT_EQ(n, ULONG_MAX);
}

}  // namespace
