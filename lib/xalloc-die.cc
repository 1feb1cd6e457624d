#include "xalloc-die.h"

#include <cstdlib>

#include "error.h"
#include "gettext.h"

void xalloc_die()
{
  error(EXIT_FAILURE, 0, "%s", _("memory exhausted"));
  abort();  // error does not return for a non-zero status
}
