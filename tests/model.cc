/*
 * Cuts the string at a newline, found by searching backwards for the last lines and forwards for a
 * start line, or at an offset worked out from its size for bytes.
 */
#include "model.h"

namespace model {

std::string last_lines(std::string const &s, uint64_t n)
{
  if (n == 0)
    return "";
  size_t p = s.size();
  // The final newline ends the last line and starts no other: for "a\nb\n" and n = 1 the search
  // begins before it and returns "b\n".
  if (p > 0 && s[p - 1] == '\n')
    p--;
  while (p > 0) {
    size_t const nl = s.rfind('\n', p - 1);
    if (nl == std::string::npos)
      return s;
    if (--n == 0)
      return s.substr(nl + 1);
    p = nl;
  }
  return s;
}

std::string last_bytes(std::string const &s, uint64_t n)
{
  return n >= s.size() ? s : s.substr(s.size() - n);
}

std::string from_line(std::string const &s, uint64_t k)
{
  size_t p = 0;
  for (uint64_t i = 1; i < k; i++) {
    size_t const nl = s.find('\n', p);
    if (nl == std::string::npos)
      return "";
    p = nl + 1;
  }
  return s.substr(p);
}

std::string from_byte(std::string const &s, uint64_t k)
{
  if (k <= 1)
    return s;
  // k is at least 2 here, so k - 1 cannot wrap; substr would throw for a start beyond the end.
  return k - 1 >= s.size() ? "" : s.substr(k - 1);
}

}  // namespace model
