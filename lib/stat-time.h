// stat-time: a file's modification time from its status, to the
// nanosecond where the system keeps it so.
#pragma once
#include <ctime>
#include <sys/stat.h>

#include "config.h"

// The modification time in ST.  POSIX names the field st_mtim, macOS
// st_mtimespec; where the status has neither, the time is whole seconds.
inline struct timespec stat_mtime(struct stat const &st)
{
#if HAVE_STRUCT_STAT_ST_MTIM
  return st.st_mtim;
#elif HAVE_STRUCT_STAT_ST_MTIMESPEC
  return st.st_mtimespec;
#else
  return {st.st_mtime, 0};
#endif
}
