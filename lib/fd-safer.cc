/*
 * Replaces a descriptor of 0 to 2 by a higher duplicate, keeping the duplication's errno across
 * close.
 */
#include "fd-safer.h"

#include <cerrno>
#include <unistd.h>

#include "dup-safer.h"

int fd_safer(int fd)
{
  if (0 <= fd && fd <= 2) {
    int const f = dup_safer(fd);
    int const saved_errno = errno;
    close(fd);
    errno = saved_errno;
    return f;
  }
  return fd;
}
