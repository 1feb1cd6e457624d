#include "fpending.h"

#include "config.h"

#if HAVE___FPENDING
#include <stdio_ext.h>
#endif

bool output_pending(FILE *stream)
{
#if HAVE___FPENDING
  return __fpending(stream) != 0;
#else
  // A flush with nothing to write cannot fail; after one that succeeded
  // nothing is pending.
  return fflush(stream) != 0;
#endif
}
