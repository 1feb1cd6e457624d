/*
 * Runs the caller's conversion and judges it by its end pointer, value and errno.
 */
#include "xstrtod.h"

#include <cerrno>

bool xstrtod(char const *str, char const **ptr, double *result,
             double (*convert)(char const *, char **))
{
  char *end;
  // A stale ERANGE would fail a good number.
  errno = 0;
  double val = convert(str, &end);
  bool ok = true;
  if (end == str || (!ptr && *end != '\0'))
    ok = false;
  else if (val != 0 && errno == ERANGE)
    ok = false;
  if (ptr)
    *ptr = end;
  *result = val;
  return ok;
}
