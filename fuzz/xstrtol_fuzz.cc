// Fuzzes the integer parsers with every suffix set the program uses, and a
// few that reach the other branches, against a plain model of the syntax:
// blanks, an optional "+", decimal digits (saturating), then an optional
// suffix letter with its multiplier and, when the set holds '0', a second
// part choosing base 1000 or 1024.  The code, the value, the end pointer, an
// untouched value on LONGINT_INVALID, and agreement between the two widths
// are all checked, as is the saturating scaler on its own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "xstrtol.h"

namespace {

char const *const suffix_sets[] = {
  nullptr,          // any trailing text, unread
  "",               // --max-unchanged-stats, --pid
  "b",              // the obsolete count
  "bkKmMGTPEZY0",   // -c, -n
  "kKmMgGtTbBcw0",  // every letter with a multiplier, with second parts
  "xbkK",           // a letter without a multiplier; no second parts
};

using u128 = unsigned __int128;
constexpr uintmax_t kMax = UINTMAX_MAX;

struct Expect {
  strtol_error e;
  uintmax_t v;
  size_t end;  // meaningful unless e is LONGINT_INVALID
};

bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f'
         || c == '\r';
}

// X times F, saturated; sets *overflow when it did not fit.
uintmax_t scale(uintmax_t x, u128 f, bool *overflow)
{
  u128 const r = static_cast<u128>(x) * f;
  if (r > kMax) {
    *overflow = true;
    return kMax;
  }
  return static_cast<uintmax_t>(r);
}

// The multiplier of LETTER at BASE, or 0 for a letter without one.
u128 multiplier(char letter, unsigned base)
{
  auto power = [base](int n) {
    u128 r = 1;
    for (int i = 0; i < n; i++)
      r *= base;  // at most 1024^8 = 2^80, well inside 128 bits
    return r;
  };
  switch (letter) {
  case 'b': return 512;
  case 'B': return 1024;
  case 'c': return 1;
  case 'w': return 2;
  case 'k':
  case 'K': return power(1);
  case 'm':
  case 'M': return power(2);
  case 'g':
  case 'G': return power(3);
  case 't':
  case 'T': return power(4);
  case 'P': return power(5);
  case 'E': return power(6);
  case 'Z': return power(7);
  case 'Y': return power(8);
  default: return 0;
  }
}

Expect model(std::string const &s, char const *set)
{
  size_t i = 0;
  while (i < s.size() && is_blank(s[i]))
    i++;
  if (i < s.size() && s[i] == '-')
    return {LONGINT_INVALID, 0, 0};
  size_t j = i;
  if (j < s.size() && s[j] == '+')
    j++;
  size_t const digits_start = j;
  // Digits accumulate in 128 bits, held just above the largest value once
  // they pass it.
  u128 acc = 0;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
    acc = acc * 10 + static_cast<unsigned>(s[j] - '0');
    if (acc > kMax)
      acc = static_cast<u128>(kMax) + 1;
    j++;
  }
  bool overflow = acc > kMax;
  uintmax_t n = overflow ? kMax : static_cast<uintmax_t>(acc);
  size_t p;
  if (j == digits_start) {
    // Nothing converted: a suffix letter alone at the very start is one of
    // its unit.
    if (set && !s.empty() && strchr(set, s[0]))
      n = 1, p = 0, overflow = false;
    else
      return {LONGINT_INVALID, 0, 0};
  } else {
    p = j;
  }
  int const err0 = overflow ? LONGINT_OVERFLOW : LONGINT_OK;
  if (!set || p == s.size())
    return {static_cast<strtol_error>(err0), n, p};
  if (!strchr(set, s[p]))
    return {static_cast<strtol_error>(err0 | LONGINT_INVALID_SUFFIX_CHAR), n,
            p};
  unsigned base = 1024;
  size_t consumed = 1;
  if (strchr(set, '0')) {
    std::string const rest = s.substr(p + 1, 2);
    if (rest == "iB")
      consumed = 3;
    else if (!rest.empty() && (rest[0] == 'B' || rest[0] == 'D'))
      base = 1000, consumed = 2;
  }
  u128 const f = multiplier(s[p], base);
  if (f == 0)
    return {static_cast<strtol_error>(err0 | LONGINT_INVALID_SUFFIX_CHAR), n,
            p};
  bool scaled_over = false;
  n = scale(n, f, &scaled_over);
  int err = err0 | (scaled_over ? LONGINT_OVERFLOW : LONGINT_OK);
  p += consumed;
  if (p != s.size())
    err |= LONGINT_INVALID_SUFFIX_CHAR;
  return {static_cast<strtol_error>(err), n, p};
}

void check(bool ok)
{
  if (!ok)
    abort();
}

// The saturating scaler on its own, against 128-bit arithmetic.
void check_scale(uint8_t const *data, size_t size)
{
  if (size < 9)
    return;
  uintmax_t x = 0;
  memcpy(&x, data, sizeof x);
  int const factors[] = {1, 2, 512, 1000, 1024};
  int const f = factors[data[8] % std::size(factors)];
  int const power = data[8] / 16;
  bool over = false;
  uintmax_t want = x;
  for (int i = 0; i < power; i++)
    want = scale(want, static_cast<u128>(f), &over);
  uintmax_t got = x;
  strtol_error const e = bkm_scale_by_power(&got, f, power);
  check(got == want && e == (over ? LONGINT_OVERFLOW : LONGINT_OK));
  uintmax_t one = x;
  bool one_over = false;
  uintmax_t const one_want = scale(x, static_cast<u128>(f), &one_over);
  check(bkm_scale(&one, f) == (one_over ? LONGINT_OVERFLOW : LONGINT_OK)
        && one == one_want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  if (size == 0)
    return 0;
  char const *set = suffix_sets[data[0] % std::size(suffix_sets)];
  check_scale(data + 1, size - 1);
  // The parsers read up to a NUL; whatever follows one is ignored.
  std::string const whole(reinterpret_cast<char const *>(data + 1), size - 1);
  std::string const text = whole.substr(0, whole.find('\0'));
  char const *s = text.c_str();

  Expect const want = model(text, set);

  constexpr uintmax_t sentinel = 0x5a5a5a5a5a5a5a5aULL;
  uintmax_t v = sentinel;
  char *end = nullptr;
  strtol_error const e = xstrtoumax(s, &end, 10, &v, set);
  check(e == want.e);
  if (e == LONGINT_INVALID)
    check(v == sentinel);
  else
    check(v == want.v && end == s + want.end);

  // Without an end pointer the result must be the same.
  uintmax_t w = sentinel;
  check(xstrtoumax(s, nullptr, 10, &w, set) == e && w == v);

  unsigned long u = 0x5a5a5a5aUL;
  strtol_error const eu = xstrtoul(s, &end, 10, &u, set);
  if constexpr (std::numeric_limits<unsigned long>::max() == UINTMAX_MAX) {
    check(eu == e);
    if (e == LONGINT_INVALID)
      check(u == 0x5a5a5a5aUL);
    else
      check(u == v && end == s + want.end);
  } else {
    check((eu == LONGINT_INVALID) == (e == LONGINT_INVALID));
  }
  return 0;
}
