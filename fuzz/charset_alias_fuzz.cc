// Fuzzes the reader of the character-set alias file: whatever the file
// holds, the table it gives is a well-formed list of word pairs (each word
// non-empty, without white space, at most 50 bytes) ended by an empty
// alias, and resolving a name through it never fails.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "localcharset.h"

namespace {

std::string const &directory()
{
  static std::string dir = [] {
    char name[] = "/tmp/charset-alias-fuzz.XXXXXX";
    if (!mkdtemp(name))
      abort();
    return std::string(name);
  }();
  return dir;
}

void check_word(char const *w)
{
  size_t const n = strlen(w);
  if (n == 0 || n > 50)
    abort();
  for (size_t i = 0; i < n; i++)
    if (isspace(static_cast<unsigned char>(w[i])))
      abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  std::string const dir = directory();
  std::string const path = dir + "/charset.alias";
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0)
    abort();

  char const *empty = read_charset_aliases("/nonexistent-directory");
  char const *table = read_charset_aliases(dir.c_str());
  size_t pairs = 0;
  for (char const *p = table; *p != '\0'; pairs++) {
    check_word(p);
    p += strlen(p) + 1;
    check_word(p);
    p += strlen(p) + 1;
  }
  char const *resolved = resolve_charset_alias(table, "UTF-8");
  if (!resolved || !*resolved)
    abort();
  if (table != empty)
    free(const_cast<char *>(table));
  else if (pairs != 0)
    abort();
  return 0;
}
