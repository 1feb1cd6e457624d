#include "quotearg.h"

// Placeholder: plain apostrophes until the locale engine lands.
#include <cerrno>
#include <string>

static std::string slots[8];

char *quotearg_n_style(int n, enum quoting_style, char const *arg)
{
  int const saved = errno;
  std::string &s = slots[n & 7];
  s = "'";
  s += arg;
  s += "'";
  errno = saved;
  return s.data();
}

char const *quote_n(int n, char const *arg)
{
  return quotearg_n_style(n, locale_quoting_style, arg);
}

char const *quote(char const *arg)
{
  return quote_n(0, arg);
}
