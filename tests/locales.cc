// Builds every locale that the tests use into the shared directory, all at
// once, so that no test waits for more than the one it needs. A locale that
// cannot be built is left to the tests that need it to report.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

struct Locale {
  char const *name;
  char const *input;
  char const *charmap;
};

Locale const locales[] = {
  {"de_DE.UTF-8", "de_DE", "UTF-8"},
  {"en_US.UTF-8", "en_US", "UTF-8"},
  {"es_ES.UTF-8", "es_ES", "UTF-8"},
  {"fr_FR.UTF-8", "fr_FR", "UTF-8"},
  {"it_IT.UTF-8", "it_IT", "UTF-8"},
  {"ja_JP.UTF-8", "ja_JP", "UTF-8"},
  {"pl_PL.UTF-8", "pl_PL", "UTF-8"},
  {"pt_BR.UTF-8", "pt_BR", "UTF-8"},
  {"ru_RU.UTF-8", "ru_RU", "UTF-8"},
  {"zh_CN.UTF-8", "zh_CN", "UTF-8"},
  {"de_DE.ISO-8859-1", "de_DE", "ISO-8859-1"},
  {"fr_FR.ISO-8859-1", "fr_FR", "ISO-8859-1"},
  {"fr_FR.ASCII", "fr_FR", "ANSI_X3.4-1968"},
  {"en_US.ASCII", "en_US", "ANSI_X3.4-1968"},
  {"zh_CN.GB18030", "zh_CN", "GB18030"},
};

}  // namespace

int main()
{
  std::vector<std::thread> builders;
  std::vector<char> made(std::size(locales));
  for (size_t i = 0; i < std::size(locales); i++)
    builders.emplace_back([i, &made] {
      Locale const &l = locales[i];
      made[i] = !rt::shared_locale(l.name, l.input, l.charmap).empty();
    });
  for (auto &b : builders)
    b.join();
  for (size_t i = 0; i < std::size(locales); i++)
    printf("%s: %s\n", locales[i].name, made[i] ? "built" : "cannot be built");
  return 0;
}
