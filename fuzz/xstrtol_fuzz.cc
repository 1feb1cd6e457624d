// Fuzzes the integer parsers with every suffix set the program uses, and
// checks what their results promise: the codes, saturation, an untouched
// value on LONGINT_INVALID, an end pointer inside the text, and agreement
// between the two widths.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "xstrtol.h"

namespace {

char const *const suffix_sets[] = {nullptr, "", "b", "bkKmMGTPEZY0",
                                   "kKmMgGtTbBcw0"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  if (size == 0)
    return 0;
  char const *set = suffix_sets[data[0] % std::size(suffix_sets)];
  // The parsers read up to a NUL; whatever follows one is ignored.
  std::string text(reinterpret_cast<char const *>(data + 1), size - 1);
  char const *s = text.c_str();
  size_t const len = strlen(s);

  constexpr uintmax_t sentinel = 0x5a5a5a5a5a5a5a5aULL;
  uintmax_t v = sentinel;
  char *end = nullptr;
  strtol_error e = xstrtoumax(s, &end, 10, &v, set);
  if (e < 0 || e > LONGINT_INVALID)
    abort();
  if (e == LONGINT_INVALID) {
    if (v != sentinel)
      abort();
  } else {
    if (end < s || end > s + len)
      abort();
    if ((e & LONGINT_OVERFLOW) && v != UINTMAX_MAX)
      abort();
    if (e == LONGINT_OK && set && *set == '\0' && *end != '\0')
      abort();
  }
  // Without an end pointer the result must be the same.
  uintmax_t w = sentinel;
  if (xstrtoumax(s, nullptr, 10, &w, set) != e || w != v)
    abort();

  unsigned long u = 0x5a5a5a5aUL;
  strtol_error eu = xstrtoul(s, nullptr, 10, &u, set);
  if constexpr (std::numeric_limits<unsigned long>::max() == UINTMAX_MAX) {
    if (eu != e || (e != LONGINT_INVALID && u != v))
      abort();
  } else {
    if ((eu == LONGINT_INVALID) != (e == LONGINT_INVALID))
      abort();
  }
  return 0;
}
