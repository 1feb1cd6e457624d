/*
 * Repeats the read until it gives a count or an error that neither a retry nor a smaller request
 * can cure.
 */
#include "safe-read.h"

#include <cerrno>
#include <unistd.h>

size_t safe_read(int fd, void *buf, size_t count)
{
  // The largest multiple of 8192 below 2^31, which every kernel accepts.
  constexpr size_t bug_cap = 2147475456;
  for (;;) {
    ssize_t const result = read(fd, buf, count);
    if (result >= 0)
      return static_cast<size_t>(result);
    if (errno == EINTR)
      continue;
    // Once count equals bug_cap, another EINVAL is returned.
    if (errno == EINVAL && count > bug_cap) {
      count = bug_cap;
      continue;
    }
    return SAFE_READ_ERROR;
  }
}
