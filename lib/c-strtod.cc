#include "c-strtod.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>

double c_strtod(char const *nptr, char **endptr)
{
  // The name setlocale returns may be overwritten by the next call, so keep
  // a copy to switch back to.
  std::unique_ptr<char, decltype(&free)> saved(nullptr, free);
  if (char const *name = setlocale(LC_NUMERIC, nullptr)) {
    saved.reset(strdup(name));
    if (!saved) {
      if (endptr)
        *endptr = const_cast<char *>(nptr);
      return 0;
    }
    setlocale(LC_NUMERIC, "C");
  }

  double r = strtod(nptr, endptr);

  if (saved) {
    int const saved_errno = errno;
    setlocale(LC_NUMERIC, saved.get());
    errno = saved_errno;
  }
  return r;
}
