/*
 * Scans once, moving the result to each non-slash character that follows a slash: "/a/b/" gives
 * "b/".
 */
#include "last-component.h"

char const *last_component(char const *name)
{
  char const *base = name;
  while (*base == '/')
    base++;
  bool last_was_slash = false;
  for (char const *p = base; *p; p++) {
    if (*p == '/') {
      last_was_slash = true;
    } else if (last_was_slash) {
      base = p;
      last_was_slash = false;
    }
  }
  return base;
}
