#include "strerror-r.h"

#include <cstdio>
#include <cstring>

#include "config.h"

#if HAVE___XPG_STRERROR_R
// The XSI variant, which reports an unknown number instead of inventing a
// text; glibc declares it under another name alone.
extern "C" int __xpg_strerror_r(int errnum, char *buf, size_t buflen);
#endif

bool error_text(int errnum, char *buf, size_t size)
{
#if HAVE___XPG_STRERROR_R
  return __xpg_strerror_r(errnum, buf, size) == 0;
#elif HAVE_POSIX_STRERROR_R
  return strerror_r(errnum, buf, size) == 0;
#else
  // The GNU variant returns its own text of a known number, and writes
  // one it makes up ("Unknown error N") into BUF only for an unknown one.
  char const *const text = strerror_r(errnum, buf, size);
  if (text == buf)
    return false;
  snprintf(buf, size, "%s", text);
  return true;
#endif
}
