/*
 * Searches from the end, so the first match met is the last occurrence.
 */
#include "memrchr.h"

#include <cstring>

#include "config.h"

void const *find_last_byte(void const *buffer, int byte, size_t n)
{
#if HAVE_MEMRCHR
  return memrchr(buffer, byte, n);
#else
  unsigned char const *const start =
    static_cast<unsigned char const *>(buffer);
  unsigned char const wanted = static_cast<unsigned char>(byte);
  // P steps down before each read: N of 3 reads offsets 2, 1, 0; N of 0 reads nothing.
  for (unsigned char const *p = start + n; p != start;)
    if (*--p == wanted)
      return p;
  return nullptr;
#endif
}
