/*
 * Turns a typed word into an index of a null-terminated word list by prefix, and reports a failure
 * on standard error. xargmatch does the lookup first and, on a negative result, the diagnosis, the
 * list of words and the caller's exit function, in that order. The lookup and the listing share
 * one test for equal values, so synonyms do not clash, and adjacent ones share a line.
 */
#include "argmatch.h"

#include <cstdio>
#include <cstring>

#include "error.h"
#include "gettext.h"
#include "quotearg.h"

static bool same_value(void const *vallist, size_t valsize, size_t i, size_t j)
{
  char const *v = static_cast<char const *>(vallist);
  // Without a value list no two words count as equal, so two prefix matches are then ambiguous.
  return vallist && memcmp(v + valsize * i, v + valsize * j, valsize) == 0;
}

ptrdiff_t argmatch(char const *arg, char const *const *arglist,
                   void const *vallist, size_t valsize)
{
  size_t const arglen = strlen(arg);
  ptrdiff_t matchind = -1;
  bool ambiguous = false;

  for (size_t i = 0; arglist[i]; i++) {
    if (strncmp(arglist[i], arg, arglen) != 0)
      continue;
    // An exact word wins at once, even after several prefix matches: with "c-maybe" and "c"
    // listed, "c" selects the second.
    if (strlen(arglist[i]) == arglen)
      return static_cast<ptrdiff_t>(i);
    if (matchind == -1)
      matchind = static_cast<ptrdiff_t>(i);
    else if (!same_value(vallist, valsize, static_cast<size_t>(matchind), i))
      ambiguous = true;
  }
  return ambiguous ? -2 : matchind;
}

void argmatch_invalid(char const *context, char const *value,
                      ptrdiff_t problem)
{
  char const *format = problem == -1 ? _("invalid argument %s for %s")
                                     : _("ambiguous argument %s for %s");
  error(0, 0, format, quotearg_n_style(0, locale_quoting_style, value),
        quote_n(1, context));
}

void argmatch_valid(char const *const *arglist, void const *vallist,
                    size_t valsize)
{
  fputs(_("Valid arguments are:"), stderr);
  size_t last = 0;
  for (size_t i = 0; arglist[i]; i++) {
    if (i == 0 || !same_value(vallist, valsize, last, i)) {
      fprintf(stderr, "\n  - %s", quote(arglist[i]));
      last = i;
    } else {
      fprintf(stderr, ", %s", quote(arglist[i]));
    }
  }
  putc('\n', stderr);
}

ptrdiff_t xargmatch(char const *context, char const *arg,
                    char const *const *arglist, void const *vallist,
                    size_t valsize, argmatch_exit_fn exit_fn)
{
  ptrdiff_t res = argmatch(arg, arglist, vallist, valsize);
  if (res >= 0)
    return res;
  argmatch_invalid(context, arg, res);
  argmatch_valid(arglist, vallist, valsize);
  exit_fn();
  return -1;
}
