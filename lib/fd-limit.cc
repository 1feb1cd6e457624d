// fd-limit: room for the descriptors that a run holds open at once.
#include "fd-limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// The number the next open above the standard descriptors would get.
// Descriptors go lowest first, so those inherited below it are in use.
static rlim_t lowest_free_descriptor()
{
  for (int fd = 0; fd <= 2; fd++) {
    int const probe = fcntl(fd, F_DUPFD, 3);
    if (probe >= 0) {
      close(probe);
      return static_cast<rlim_t>(probe);
    }
  }
  return 3;
}

bool raise_fd_limit(size_t n_more)
{
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
    return false;
  // A limit of N allows the descriptors 0 to N-1.
  rlim_t const wanted = lowest_free_descriptor() + n_more;
  if (rl.rlim_cur == RLIM_INFINITY || wanted <= rl.rlim_cur)
    return true;
  rl.rlim_cur = rl.rlim_max == RLIM_INFINITY || wanted < rl.rlim_max
                  ? wanted
                  : rl.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur == wanted;
}
