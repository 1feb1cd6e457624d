// Quoting for the locale: the escapes and marks in the C, UTF-8, a
// single-byte and a GB18030 locale, the catalogue's marks, the bounded
// formatter, and the slots (growth, errno, freeing).
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <libintl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "progname.h"
#include "quotearg.h"

namespace {

struct Case {
  std::string in;
  std::string out;
};

// No alias table and no catalogue language from the caller's environment,
// and no catalogue left bound by a case that binds one.
class Quote : public ::testing::Test {
protected:
  rt::TempDir aliases;
  void SetUp() override
  {
    setenv("CHARSETALIASDIR", aliases.path.c_str(), 1);
    unsetenv("LANGUAGE");
    unsetenv("LOCPATH");
  }
  void TearDown() override
  {
    unsetenv("LOCPATH");
    unsetenv("LANGUAGE");
    setlocale(LC_ALL, "C");
    bindtextdomain("wexkit", TEST_NO_CATALOGUES);
  }

  // Switches to the compiled locale NAME.
  static bool use_built_locale(std::string const &name,
                               std::string const &input,
                               std::string const &charmap)
  {
    std::string const dir = rt::shared_locale(name, input, charmap);
    if (dir.empty())
      return false;
    setenv("LOCPATH", dir.c_str(), 1);
    return setlocale(LC_ALL, name.c_str()) != nullptr;
  }

  static void check(std::vector<Case> const &cases)
  {
    for (auto const &c : cases) {
      EXPECT_EQ(std::string(quote(c.in.c_str())), c.out)
        << "input bytes: " << testing::PrintToString(c.in);
      // The same with an explicit length, from a buffer holding no NUL,
      // so that a read past the end shows under the sanitizers.
      std::vector<char> exact(c.in.begin(), c.in.end());
      EXPECT_EQ(std::string(quote_n_mem(1, exact.data(), exact.size())), c.out)
        << "input bytes, counted: " << testing::PrintToString(c.in);
    }
  }
};

TEST_F(Quote, CLocale)
{
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  check({
    {"", "''"},
    {"a b", "'a b'"},
    {"$HOME *.log ~", "'$HOME *.log ~'"},
    {"it's", "'it\\'s'"},
    {"a\nb", "'a\\nb'"},
    {"\a\b\f\n\r\t\v", "'\\a\\b\\f\\n\\r\\t\\v'"},
    {"c:\\dir\\", "'c:\\\\dir\\\\'"},
    {"\x1b[31mred", "'\\033[31mred'"},
    {"\x01\x1f\x7f", "'\\001\\037\\177'"},
    {"caf\xe9", "'caf\\351'"},
    {"\xe2\x80\x99", "'\\342\\200\\231'"},
    {"`x\"", "'`x\"'"},
  });
}

TEST_F(Quote, Utf8Locale)
{
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  std::string const L = "\xe2\x80\x98", R = "\xe2\x80\x99";
  check({
    {"", L + R},
    {"it's", L + "it's" + R},
    {"caf\xc3\xa9", L + "caf\xc3\xa9" + R},
    {"a" + R + "b", L + "a\\" + R + "b" + R},
    {"a" + L + "b", L + "a" + L + "b" + R},
    {"\xff"
     "ab",
     L + "\\377ab" + R},
    {"ab\xe2\x80", L + "ab\\342\\200" + R},
    {"\xe2\x80"
     "x",
     L + "\\342\\200x" + R},
    {"\xc2\x85", L + "\\302\\205" + R},
    {"a\nb\x1b[0m", L + "a\\nb\\033[0m" + R},
    {"\\", L + "\\\\" + R},
    {"\xe4\xb8\xad\xe6\x96\x87", L + "\xe4\xb8\xad\xe6\x96\x87" + R},
  });
}

TEST_F(Quote, SingleByteLocale)
{
  RT_REQUIRE(use_built_locale("de_DE.ISO-8859-1", "de_DE", "ISO-8859-1"),
             "locales", "localedef cannot build de_DE.ISO-8859-1");
  check({
    {"caf\xe9", "'caf\xe9'"},
    {"\xa0\xff", "'\xa0\xff'"},
    {"\x85\x9f", "'\\205\\237'"},
    {"it's", "'it\\'s'"},
    {"a\tb", "'a\\tb'"},
    {"", "''"},
  });
}

// The unquoted messages show a name as it is unless some byte of it would
// become an escape for what it is; backslashes and marks do not count.
TEST_F(Quote, UnprintableNamesOnly)
{
  std::string const latin1 =
    rt::shared_locale("de_DE.ISO-8859-1", "de_DE", "ISO-8859-1");
  struct Locale {
    char const *name;
    std::vector<std::string> plain, unprintable;
  } const locales[] = {
    {"C",
     {"", "a b", "it's", "c:\\dir\\", "`x'", "$HOME *.log ~"},
     {"a\nb", "\x1b[2J", "\x7f", "t\x07", "caf\xc3\xa9", "\x85"}},
    {"C.UTF-8",
     {"", "it's", "caf\xc3\xa9", "\xe2\x80\x98x\xe2\x80\x99", "\\n",
      "\xe4\xb8\xad"},
     {"a\rb", "e\x1b]0;t\x07", "\xff", "ab\xe2\x80", "\xc2\x85", "\xc2\x9b"}},
    {"de_DE.ISO-8859-1", {"caf\xe9", "\xa0\xff"}, {"\x85", "\x9b[2J", "a\tb"}},
  };
  for (auto const &l : locales) {
    SCOPED_TRACE(l.name);
    if (l.name[0] == 'd') {
      if (latin1.empty()) {
        rt::skipped_part("localedef cannot build de_DE.ISO-8859-1 (install "
                         "the package locales)");
        continue;
      }
      setenv("LOCPATH", latin1.c_str(), 1);
    }
    ASSERT_NE(setlocale(LC_ALL, l.name), nullptr);
    for (auto const &name : l.plain) {
      EXPECT_FALSE(quotearg_unprintable(name.c_str(), SIZE_MAX))
        << testing::PrintToString(name);
      EXPECT_EQ(quote_unprintable(name.c_str()), name.c_str());
    }
    for (auto const &name : l.unprintable) {
      EXPECT_TRUE(quotearg_unprintable(name.c_str(), SIZE_MAX))
        << testing::PrintToString(name);
      EXPECT_EQ(std::string(quote_unprintable(name.c_str())),
                std::string(quote(name.c_str())));
    }
  }
  // A NUL inside a counted text is shown as an escape too.
  EXPECT_TRUE(quotearg_unprintable("a\0b", 3));
  EXPECT_FALSE(quotearg_unprintable("ab\n", 2));
}

TEST_F(Quote, Gb18030Locale)
{
  RT_SKIP_UNDER_EMULATION(
    "the cross C library has no gconv modules for this character set");
  RT_REQUIRE(use_built_locale("zh_CN.GB18030", "zh_CN", "GB18030"), "locales",
             "localedef cannot build zh_CN.GB18030");
  std::string const L = "\xa1\xae", R = "\xa1\xaf";
  check({
    {"", L + R},
    {"\xd6\xd0", L + "\xd6\xd0" + R},
    // A trailing byte that looks like a backslash is part of its character.
    {"\x81\x5c", L + "\x81\x5c" + R},
    {"a" + R, L + "a\\" + R + R},
    {"it's", L + "it's" + R},
    // Four bytes for U+0080, which is not printable: one unit of escapes.
    {"\x81\x30\x81\x30", L + "\\201\\060\\201\\060" + R},
    {"\x80x", L + "\\200x" + R},
    {"x\xa1", L + "x\\241" + R},
  });
}

// A catalogue that translates the two keys decides the marks, and its right
// mark inside a name gets a backslash.
TEST_F(Quote, MarksFromTheCatalogue)
{
  // Without the catalogue the marks fall back to the UTF-8 ones, which
  // would fail the cases below for the wrong reason.
  RT_REQUIRE(access(TEST_LOCALEDIR "/de/LC_MESSAGES/wexkit.mo", R_OK) == 0,
             "gettext",
             "no catalogue " TEST_LOCALEDIR "/de/LC_MESSAGES/wexkit.mo");
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  ASSERT_NE(bindtextdomain("wexkit", TEST_LOCALEDIR), nullptr);
  setenv("LANGUAGE", "de", 1);
  std::string const L = "\xe2\x80\x9e", R = "\xe2\x80\x9c";
  check({
    {"a b", L + "a b" + R},
    {"x" + R + "y", L + "x\\" + R + "y" + R},
    {"x" + L + "'y", L + "x" + L + "'y" + R},
    {"a\nb", L + "a\\nb" + R},
  });
}

TEST_F(Quote, FallbackMarksPerStyle)
{
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  EXPECT_STREQ(gettext_quote("`", locale_quoting_style), "'");
  EXPECT_STREQ(gettext_quote("`", clocale_quoting_style), "\"");
  EXPECT_STREQ(quotearg_n_style(0, clocale_quoting_style, "a\"b"),
               "\"a\\\"b\"");
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_STREQ(gettext_quote("'", clocale_quoting_style), "\xe2\x80\x99");
}

// Bytes past the buffer are counted, never stored; the NUL only with room.
TEST_F(Quote, BoundedFormatter)
{
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  std::string const full = "'a\\nb'";  // 6 bytes
  for (size_t size : {0, 1, 5, 6, 7, 10}) {
    char buf[16];
    memset(buf, 'X', sizeof buf);
    size_t len = quotearg_buffer_restyled(buf, size, "a\nb", SIZE_MAX,
                                          locale_quoting_style, 0, nullptr,
                                          nullptr, nullptr);
    EXPECT_EQ(len, full.size()) << size;
    size_t stored = std::min(size, full.size());
    EXPECT_EQ(std::string(buf, stored), full.substr(0, stored)) << size;
    char after = size > full.size() ? '\0' : 'X';
    EXPECT_EQ(buf[stored], after) << size;
    EXPECT_EQ(buf[stored + 1], 'X') << size;
  }
}

TEST_F(Quote, ErrnoSurvives)
{
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  std::string const long_name(1000, '\x01');  // forces a new buffer
  for (int e : {ENOENT, EACCES, 0}) {
    errno = e;
    quote("name");
    EXPECT_EQ(errno, e);
    quote_n(7, long_name.c_str());
    EXPECT_EQ(errno, e);
    // Decoding an invalid or incomplete sequence sets errno inside.
    for (char const *name : {"a\xff", "ok\xe2\x80", "\xc3\xa9"}) {
      quote_unprintable(name);
      EXPECT_EQ(errno, e) << testing::PrintToString(name);
    }
  }
}

TEST_F(Quote, SlotsGrowAndStayWhole)
{
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  quotearg_free();
  char const *static_slot = quote("short");

  // 253 bytes, two marks and the NUL fill the static buffer exactly; one
  // byte more needs the heap.
  std::string const fits(253, 'f');
  EXPECT_EQ(quote(fits.c_str()), static_slot);
  std::string const over(254, 'o');
  char const *moved = quote(over.c_str());
  EXPECT_NE(moved, static_slot);
  EXPECT_EQ(std::string(moved), "'" + over + "'");
  std::string const big(300, 'b');
  EXPECT_EQ(std::string(quote(big.c_str())), "'" + big + "'");
  // Escapes count towards the size too.
  std::string const escaped(200, '\n');
  std::string expect = "'";
  for (size_t i = 0; i < escaped.size(); i++)
    expect += "\\n";
  expect += "'";
  EXPECT_EQ(std::string(quote(escaped.c_str())), expect);
  // The slot never shrinks: a short text reuses the larger buffer.
  EXPECT_EQ(std::string(quote("x")), "'x'");

  // Two slots in one message, and a slot well past the others.
  char const *value = quote_n(0, "bogus");
  char const *context = quote_n(1, big.c_str());
  char const *far = quote_n(9, "far");
  EXPECT_STREQ(value, "'bogus'");
  EXPECT_EQ(std::string(context), "'" + big + "'");
  EXPECT_STREQ(far, "'far'");
  EXPECT_STREQ(quote_n(5, "mid"), "'mid'");
  EXPECT_STREQ(value, "'bogus'");

  quotearg_free();
  EXPECT_EQ(quote("again"), static_slot);
  EXPECT_STREQ(static_slot, "'again'");
  EXPECT_STREQ(quote_n(3, "after"), "'after'");
  quotearg_free();
}

TEST_F(Quote, ExtraBackslashesForChosenBytes)
{
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  quoting_options o = quoting_options_from_style(locale_quoting_style);
  EXPECT_EQ(set_char_quoting(&o, ':', 1), 0);
  EXPECT_EQ(set_char_quoting(&o, ':', 1), 1);
  EXPECT_STREQ(quotearg_n_options(0, "a:b", SIZE_MAX, &o), "'a\\:b'");
  EXPECT_EQ(set_char_quoting(&o, ':', 0), 1);
  EXPECT_STREQ(quotearg_n_options(0, "a:b", SIZE_MAX, &o), "'a:b'");
}

TEST(QuoteDeathTest, ProgrammingErrorsAndExhaustion)
{
  RT_SKIP_UNDER_EMULATION(
    "the emulator adds its own report of a fatal signal");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(quote_n(-1, "x"), "");
  EXPECT_DEATH(quoting_options_from_style(custom_quoting_style), "");
  set_program_name("rendle");
  // One slot more than the vector can count.
  EXPECT_EXIT(quote_n(INT_MAX, "x"), ::testing::ExitedWithCode(1),
              "^rendle: memory exhausted\n$");
}

}  // namespace
