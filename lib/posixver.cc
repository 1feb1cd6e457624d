/*
 * Takes the version from the environment, or the default unless strtol consumes the whole text.
 */
#include "posixver.h"

#include <climits>
#include <cstdlib>

int posix2_version()
{
  long v = DEFAULT_POSIX2_VERSION;
  char const *s = getenv("_POSIX2_VERSION");
  if (s && *s) {
    char *e;
    long i = strtol(s, &e, 10);
    if (*e == '\0')
      v = i;
  }
  return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}
