/*
 * Wraps malloc and realloc so that a failed request for a non-zero size ends in xalloc_die instead
 * of returning.
 */
#include "xmalloc.h"

#include <cstdint>
#include <cstdlib>

#include "xalloc-die.h"

void *xmalloc(size_t n)
{
  void *p = malloc(n);
  if (p == nullptr && n != 0)
    xalloc_die();
  return p;
}

void *xnmalloc(size_t n, size_t s)
{
  // Dividing first catches a product that would wrap.
  if (s != 0 && n > SIZE_MAX / s)
    xalloc_die();
  return xmalloc(n * s);
}

void *xrealloc(void *p, size_t n)
{
  if (n == 0 && p != nullptr) {
    free(p);
    return nullptr;
  }
  p = realloc(p, n);
  if (p == nullptr && n != 0)
    xalloc_die();
  return p;
}

char *xcharalloc(size_t n)
{
  return static_cast<char *>(xmalloc(n));
}
