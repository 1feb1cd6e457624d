// xstrtol: unsigned integers from option arguments, with multiplier
// suffixes ("k", "MB", "GiB", ...), reported as result codes, never printed.
#pragma once
#include <cstdint>

// Bit flags: bit 0 is overflow, bit 1 an invalid suffix; 4 stands alone.
enum strtol_error {
  LONGINT_OK = 0,
  LONGINT_OVERFLOW = 1,
  LONGINT_INVALID_SUFFIX_CHAR = 2,
  LONGINT_INVALID_SUFFIX_CHAR_WITH_OVERFLOW = LONGINT_INVALID_SUFFIX_CHAR
                                              | LONGINT_OVERFLOW,
  LONGINT_INVALID = 4
};

// Reads S in STRTOL_BASE (0 to 36).  VALID_SUFFIXES lists the letters
// admitted as the start of a suffix (null: any trailing text is left
// unread; ""; none); a '0' in it allows the second parts "iB", "B" and "D".
// *VAL is written for every result but LONGINT_INVALID; *PTR, when PTR is
// not null, gets where reading stopped.
strtol_error xstrtoumax(char const *s, char **ptr, int strtol_base,
                        uintmax_t *val, char const *valid_suffixes);
strtol_error xstrtoul(char const *s, char **ptr, int strtol_base,
                      unsigned long *val, char const *valid_suffixes);

// *X times SCALE_FACTOR, saturating at the largest value of the type.
template <typename T>
strtol_error bkm_scale(T *x, int scale_factor);
// BASE applied POWER times; the results ORed.
template <typename T>
strtol_error bkm_scale_by_power(T *x, int base, int power);

extern template strtol_error bkm_scale(unsigned long *, int);
extern template strtol_error bkm_scale(unsigned long long *, int);
extern template strtol_error bkm_scale_by_power(unsigned long *, int, int);
extern template strtol_error bkm_scale_by_power(unsigned long long *, int,
                                                int);
