# The platform interfaces beyond POSIX that the program uses, each checked
# here, with a fallback in lib/ where a check fails. The results go to the
# generated config.h. Any one can be forced off by defining its variable to
# 0 on the command line (-DHAVE_PPOLL=0), and every one at once with
# RENDLE_FORCE_FALLBACKS, so that each fallback is built and tested on a
# machine that has them all.
include(CheckCXXSymbolExists)
include(CheckCXXSourceCompiles)
include(CheckStructHasMember)

option(RENDLE_FORCE_FALLBACKS
       "Build every platform fallback, as if no check had passed" OFF)
if(RENDLE_FORCE_FALLBACKS)
  foreach(v HAVE___FPENDING HAVE_STRUCT_STAT_ST_MTIM
            HAVE_STRUCT_STAT_ST_MTIMESPEC HAVE_MEMRCHR HAVE_PPOLL
            HAVE___XPG_STRERROR_R HAVE_POSIX_STRERROR_R HAVE_PROC_PID_STAT
            HAVE_SEEK_HOLE)
    set(${v} 0 CACHE INTERNAL "forced off by RENDLE_FORCE_FALLBACKS")
  endforeach()
endif()

# The checks see the definitions every build compiles with.
set(CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
check_cxx_symbol_exists(__fpending "cstdio;stdio_ext.h" HAVE___FPENDING)
check_struct_has_member("struct stat" st_mtim sys/stat.h
                        HAVE_STRUCT_STAT_ST_MTIM LANGUAGE CXX)
check_struct_has_member("struct stat" st_mtimespec sys/stat.h
                        HAVE_STRUCT_STAT_ST_MTIMESPEC LANGUAGE CXX)
# Called, not only named: C++ overloads it for constant buffers.
check_cxx_source_compiles([[
#include <cstring>
int main() { char const b[] = "ab"; return memrchr(b, 98, 2) == b + 1; }
]] HAVE_MEMRCHR)
check_cxx_symbol_exists(ppoll poll.h HAVE_PPOLL)
# Holes found by lseek: without it, reserved space at a file's end is read.
check_cxx_source_compiles([[
#include <unistd.h>
int main() { return SEEK_HOLE != SEEK_DATA; }
]] HAVE_SEEK_HOLE)
# Declared by no header: the C library exports it for its own XSI variant.
check_cxx_source_compiles([[
#include <cstddef>
extern "C" int __xpg_strerror_r(int, char *, size_t);
int main() { char b[64]; return __xpg_strerror_r(1, b, sizeof b); }
]] HAVE___XPG_STRERROR_R)
check_cxx_source_compiles([[
#include <cstring>
int main() { char b[64]; int r = strerror_r(1, b, sizeof b); return r; }
]] HAVE_POSIX_STRERROR_R)
unset(CMAKE_REQUIRED_DEFINITIONS)
# A kernel's process table as files: known by the system built for, not by
# a probe of the machine that builds.
if(NOT DEFINED HAVE_PROC_PID_STAT)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(HAVE_PROC_PID_STAT 1)
  else()
    set(HAVE_PROC_PID_STAT 0)
  endif()
  set(HAVE_PROC_PID_STAT ${HAVE_PROC_PID_STAT} CACHE INTERNAL
      "whether /proc/PID/stat tells a process's state")
endif()

# gettext, in the C library or in libintl.
find_package(Intl REQUIRED)

configure_file(${PROJECT_SOURCE_DIR}/lib/config.h.in
               ${PROJECT_BINARY_DIR}/config/config.h)
