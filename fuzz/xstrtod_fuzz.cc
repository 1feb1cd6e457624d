// Fuzzes the interval parser as the command line uses it (c_strtod through
// xstrtod, and the conversion to a sleep time), in the "C" locale and in
// one whose decimal point is a comma.  The conversion must read exactly
// what the platform's conversion reads in the "C" locale (value, end and
// ERANGE), leave the user's numeric locale as it was, and xstrtod must
// succeed exactly when the Parts of its contract hold: something converted,
// the whole text without an end pointer, no overflow.
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "c-strtod.h"
#include "dtotimespec.h"
#include "fuzz_locale.h"
#include "xstrtod.h"

namespace {

locale_t c_locale;
bool have_comma_locale;
char const comma_locale[] = "de_DE.ISO-8859-1";

void check(bool ok)
{
  if (!ok)
    abort();
}

bool same(double a, double b)
{
  return (std::isnan(a) && std::isnan(b)) || memcmp(&a, &b, sizeof a) == 0;
}

void run(std::string const &text)
{
  char const *s = text.c_str();
  size_t const len = text.size();

  char *want_end = nullptr;
  errno = 0;
  double const want = strtod_l(s, &want_end, c_locale);
  bool const want_range = errno == ERANGE;

  char const *numeric = setlocale(LC_NUMERIC, nullptr);
  std::string const before = numeric ? numeric : "";

  char *end = nullptr;
  errno = 0;
  double const got = c_strtod(s, &end);
  int const got_errno = errno;
  check(same(got, want) && end == want_end);
  check((got_errno == ERANGE) == want_range);
  numeric = setlocale(LC_NUMERIC, nullptr);
  check(numeric && before == numeric);

  bool const want_ok = want_end != s && !(want != 0 && want_range);
  bool const want_whole = want_ok && *want_end == '\0';

  char const *xend = nullptr;
  double v = 12345;
  check(xstrtod(s, &xend, &v, c_strtod) == want_ok);
  check(xend == want_end && xend >= s && xend <= s + len);
  check(same(v, want));

  double whole = 12345;
  check(xstrtod(s, nullptr, &whole, c_strtod) == want_whole);
  check(same(whole, want));

  if (want_whole && !std::isnan(whole) && whole >= 0) {
    struct timespec const t = dtotimespec(whole);
    check(t.tv_sec >= 0 && t.tv_nsec >= 0 && t.tv_nsec < 1000000000);
    // Rounded up to a whole nanosecond, never below the interval asked.
    if (whole < 1e9) {
      double const back = static_cast<double>(t.tv_sec)
                          + static_cast<double>(t.tv_nsec) / 1e9;
      check(back + 1e-9 >= whole && back - whole <= 1e-9 + whole * 1e-15);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  if (!c_locale)
    abort();
  have_comma_locale = fuzz_locale::build(comma_locale, "de_DE", "ISO-8859-1");
  if (!have_comma_locale)
    fprintf(stderr, "xstrtod_fuzz: no %s; the \"C\" locale only\n",
            comma_locale);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  // The parsers read up to a NUL; whatever follows one is ignored.
  std::string const whole(reinterpret_cast<char const *>(data), size);
  std::string const text = whole.substr(0, whole.find('\0'));

  setlocale(LC_ALL, "C");
  run(text);
  if (have_comma_locale) {
    check(setlocale(LC_ALL, comma_locale) != nullptr);
    run(text);
    setlocale(LC_ALL, "C");
  }
  return 0;
}
