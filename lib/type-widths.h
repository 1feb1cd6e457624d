// type-widths: the widths of file offsets and times that the program's
// arithmetic relies on.  Files past 2 GiB and dates after 2038 are
// ordinary; a build whose C library gives narrower ones (a 32-bit target
// without _FILE_OFFSET_BITS=64 and _TIME_BITS=64) must not compile.
#pragma once
#include <ctime>
#include <sys/types.h>

static_assert(
  sizeof(off_t) >= 8,
  "off_t is narrower than 64 bits: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) >= 8,
              "time_t is narrower than 64 bits: build with _TIME_BITS=64");
