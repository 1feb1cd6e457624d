#include "xstrtol.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

// Declared by <assert.h> only when assertions are on; this one stays on.
extern "C" [[noreturn]] void __assert_fail(char const *assertion,
                                           char const *file, unsigned line,
                                           char const *function) noexcept;

template <typename T>
strtol_error bkm_scale(T *x, int scale_factor)
{
  T const max = std::numeric_limits<T>::max();
  // Tested by division, since the product itself could wrap: with a 64-bit type and factor 1024
  // the limit is 2^54 - 1, and 2^54 already saturates.
  if (max / static_cast<T>(scale_factor) < *x) {
    *x = max;
    return LONGINT_OVERFLOW;
  }
  *x *= static_cast<T>(scale_factor);
  return LONGINT_OK;
}

template <typename T>
strtol_error bkm_scale_by_power(T *x, int base, int power)
{
  int err = LONGINT_OK;
  // After an overflow *x stays at the maximum in later rounds, and the OR keeps the flag.
  while (power-- > 0)
    err |= bkm_scale(x, base);
  return static_cast<strtol_error>(err);
}

// The template bodies are visible only in this file, so a further type needs its own instantiation
// here.
template strtol_error bkm_scale(unsigned long *, int);
template strtol_error bkm_scale(unsigned long long *, int);
template strtol_error bkm_scale_by_power(unsigned long *, int, int);
template strtol_error bkm_scale_by_power(unsigned long long *, int, int);

namespace {

template <typename T>
using converter = T (*)(char const *, char **, int);

// The multiplier of a suffix and its length in bytes, from what follows
// its letter at P: "iB" (1024, three bytes), "B" or "D" (1000, two) or
// anything else (1024, one).  The second parts count only when
// VALID_SUFFIXES holds '0'.
struct Suffix_form {
  int base;
  int length;
};

Suffix_form suffix_form(char const *p, char const *valid_suffixes)
{
  Suffix_form form = {1024, 1};
  if (!strchr(valid_suffixes, '0'))
    return form;
  switch (p[1]) {
  case 'i':
    if (p[2] == 'B')
      form.length += 2;
    break;
  case 'B':
  case 'D':
    form.base = 1000;
    form.length++;
    break;
  }
  return form;
}

// *X times the multiplier of the suffix letter LETTER, BASE for the
// prefixes from k on, with *OVERFLOW the result; false for a letter that
// starts no suffix.
template <typename T>
bool scale_by_suffix(T *x, char letter, int base, int *overflow)
{
  switch (letter) {
  case 'b': *overflow = bkm_scale(x, 512); break;
  case 'B': *overflow = bkm_scale(x, 1024); break;
  case 'c': *overflow = LONGINT_OK; break;
  case 'w': *overflow = bkm_scale(x, 2); break;
  case 'k':
  case 'K': *overflow = bkm_scale_by_power(x, base, 1); break;
  case 'm':
  case 'M': *overflow = bkm_scale_by_power(x, base, 2); break;
  case 'g':
  case 'G': *overflow = bkm_scale_by_power(x, base, 3); break;
  case 't':
  case 'T': *overflow = bkm_scale_by_power(x, base, 4); break;
  case 'P': *overflow = bkm_scale_by_power(x, base, 5); break;
  case 'E': *overflow = bkm_scale_by_power(x, base, 6); break;
  case 'Z': *overflow = bkm_scale_by_power(x, base, 7); break;
  case 'Y': *overflow = bkm_scale_by_power(x, base, 8); break;
  default: return false;
  }
  return true;
}

template <typename T>
strtol_error xstrto(char const *s, char **ptr, int strtol_base, T *val,
                    char const *valid_suffixes, converter<T> convert)
{
  // Checked in every build, and reported as the one place it has always
  // been reported from.
  if (!(0 <= strtol_base && strtol_base <= 36))
    __assert_fail("0 <= strtol_base && strtol_base <= 36", "lib/xstrtol.cc",
                  96, __func__);

  char *t_ptr;
  char **p = ptr ? ptr : &t_ptr;
  *p = const_cast<char *>(s);

  // The conversion would silently negate a minus sign.
  char const *q = s;
  while (isspace(static_cast<unsigned char>(*q)))
    q++;
  if (*q == '-')
    return LONGINT_INVALID;

  int err = LONGINT_OK;
  errno = 0;
  T tmp = convert(s, p, strtol_base);

  if (*p == s) {
    // A suffix alone stands for one of its unit.
    if (valid_suffixes && *s && strchr(valid_suffixes, *s))
      tmp = 1;
    else
      return LONGINT_INVALID;
  } else if (errno != 0) {
    if (errno != ERANGE)
      return LONGINT_INVALID;
    err = LONGINT_OVERFLOW;
  }

  if (!valid_suffixes || **p == '\0') {
    *val = tmp;
    return static_cast<strtol_error>(err);
  }

  if (!strchr(valid_suffixes, **p)) {
    *val = tmp;
    return static_cast<strtol_error>(err | LONGINT_INVALID_SUFFIX_CHAR);
  }

  Suffix_form const form = suffix_form(*p, valid_suffixes);
  int overflow;
  if (!scale_by_suffix(&tmp, **p, form.base, &overflow)) {
    *val = tmp;
    return static_cast<strtol_error>(err | LONGINT_INVALID_SUFFIX_CHAR);
  }
  err |= overflow;
  *p += form.length;
  if (**p)
    err |= LONGINT_INVALID_SUFFIX_CHAR;
  *val = tmp;
  return static_cast<strtol_error>(err);
}

}  // namespace

strtol_error xstrtoumax(char const *s, char **ptr, int strtol_base,
                        uintmax_t *val, char const *valid_suffixes)
{
  // T is named because it cannot be deduced from a lambda.
  return xstrto<uintmax_t>(
    s, ptr, strtol_base, val, valid_suffixes,
    [](char const *n, char **e, int b) { return strtoumax(n, e, b); });
}

strtol_error xstrtoul(char const *s, char **ptr, int strtol_base,
                      unsigned long *val, char const *valid_suffixes)
{
  return xstrto<unsigned long>(
    s, ptr, strtol_base, val, valid_suffixes,
    [](char const *n, char **e, int b) { return strtoul(n, e, b); });
}
