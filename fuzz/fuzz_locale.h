// fuzz_locale.h: compiled locales for the fuzz targets.  A locale is built
// once with localedef into a per-user directory under /tmp and reused by
// later runs; a build is made in a scratch directory and renamed into
// place, so two targets starting together never see half a locale.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fuzz_locale {

inline std::string const &directory()
{
  static std::string const dir = [] {
    std::string d = "/tmp/rendle-fuzz-locales." + std::to_string(getuid());
    mkdir(d.c_str(), 0700);
    return d;
  }();
  return dir;
}

// Makes the locale NAME, compiled from the source INPUT and the character
// map CHARMAP, available to setlocale by pointing LOCPATH at the directory
// (the system's own locales stay reachable).  False when it cannot be
// built; the caller then goes on without it.
inline bool build(std::string const &name, std::string const &input,
                  std::string const &charmap)
{
  std::string const dir = directory();
  std::string const path = dir + "/" + name;
  std::string const check = path + "/LC_CTYPE";
  if (access(check.c_str(), R_OK) != 0) {
    std::string scratch = dir + "/.build.XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr)
      return false;
    std::string const built = scratch + "/" + name;
    std::string const cmd = "localedef --no-archive -i '" + input + "' -f '"
                            + charmap + "' '" + built + "' >/dev/null 2>&1";
    // localedef exits 1 for mere warnings and still writes the locale.
    int const rc = system(cmd.c_str());
    std::string const built_check = built + "/LC_CTYPE";
    if ((rc == 0 || (WIFEXITED(rc) && WEXITSTATUS(rc) == 1))
        && access(built_check.c_str(), R_OK) == 0)
      rename(built.c_str(), path.c_str());
    std::string const cleanup = "rm -rf '" + scratch + "'";
    if (system(cleanup.c_str()) != 0) {
      // A leftover scratch directory costs nothing but space.
    }
  }
  setenv("LOCPATH", dir.c_str(), 1);
  // Tried with setlocale: newlocale loses its copy of LOCPATH.
  char const *current = setlocale(LC_ALL, nullptr);
  std::string const saved = current ? current : "C";
  bool const ok = setlocale(LC_ALL, name.c_str()) != nullptr;
  setlocale(LC_ALL, saved.c_str());
  return ok;
}

}  // namespace fuzz_locale
