/*
 * Duplicates through F_DUPFD with a floor of 3, leaving FD open.
 */
#include "dup-safer.h"

#include <fcntl.h>

int dup_safer(int fd)
{
  return fcntl(fd, F_DUPFD, 3);
}
