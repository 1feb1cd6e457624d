// Fuzzes the interval parser as the command line uses it (c_strtod through
// xstrtod, and the conversion to a sleep time), checking what the results
// promise: an end pointer inside the text, success only for a whole
// argument, and a sleep time that is never negative or out of range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "c-strtod.h"
#include "dtotimespec.h"
#include "xstrtod.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  std::string text(reinterpret_cast<char const *>(data), size);
  char const *s = text.c_str();
  size_t const len = strlen(s);

  char const *end = nullptr;
  double v = 0;
  bool ok = xstrtod(s, &end, &v, c_strtod);
  if (end < s || end > s + len)
    abort();
  if (ok && end == s)
    abort();

  double whole = 0;
  bool whole_ok = xstrtod(s, nullptr, &whole, c_strtod);
  // Without an end pointer, success means the number took all of the text.
  if (whole_ok && (!ok || *end != '\0'))
    abort();
  if (whole_ok && !std::isnan(v) && whole != v)
    abort();

  if (whole_ok && !std::isnan(whole) && whole >= 0) {
    struct timespec t = dtotimespec(whole);
    if (t.tv_sec < 0 || t.tv_nsec < 0 || t.tv_nsec >= 1000000000)
      abort();
  }
  return 0;
}
