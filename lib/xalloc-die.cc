#include "xalloc-die.h"

#include <cstdlib>

#include "error.h"
#include "exitfail.h"
#include "gettext.h"

void xalloc_die()
{
  error(exit_failure, 0, "%s", _("memory exhausted"));
  abort();  // error does not return for a non-zero status
}
