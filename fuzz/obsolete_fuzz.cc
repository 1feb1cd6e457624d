// Fuzzes the obsolete one-argument count.  The input is split at NUL bytes
// into up to three arguments after the program name; the first byte picks
// the value of _POSIX2_VERSION from a table of forms that the version
// reader takes or refuses.  Counts that overflow are skipped, since that
// refusal ends the process.  A taken call must agree with a plain model of
// the accepted form, a declined one must be declined by the model too, and
// neither may change the arguments.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace {

struct Model {
  bool taken;
  uintmax_t n;
  bool from_start, count_lines, forever;
  bool overflow;
};

// Values of _POSIX2_VERSION (null: unset) and whether the obsolete "+"
// forms stay on under each: only a whole decimal number, limited to the
// range of int, counts, and anything else means the default 199209.
struct Version {
  char const *value;
  bool obsolete;
};
Version const versions[] = {
  {nullptr, true},
  {"199209", true},
  {"200112", false},
  {"200111", true},
  {" 200112", false},
  {"+200112", false},
  {"200112x", true},
  {"200112 ", true},
  {"", true},
  {"99999999999999999999", false},
  {"-99999999999999999999", true},
  {"0x30e70", true},
  {"0200112", false},
  {"x", true},
};

Model model(std::vector<std::string> const &args, bool obsolete)
{
  Model m = {false, 0, false, true, false, false};
  size_t const argc = args.size() + 1;
  bool const shape = argc == 2
                     || (argc == 3 && (args[1] == "-" || args[1][0] != '-'))
                     || ((argc == 3 || argc == 4) && args[1] == "--");
  if (!shape)
    return m;
  std::string const &a = args[0];
  if (a.empty() || (a[0] != '+' && a[0] != '-'))
    return m;
  if (!obsolete && (a[0] == '+' || a == "-" || a == "-c"))
    return m;
  size_t i = 1;
  // Digits accumulate in 128 bits, held just above the largest count once
  // they pass it.
  using u128 = unsigned __int128;
  u128 const over = static_cast<u128>(UINTMAX_MAX) + 1;
  u128 n = 0;
  bool digits = false;
  while (i < a.size() && a[i] >= '0' && a[i] <= '9') {
    n = n * 10 + static_cast<unsigned>(a[i++] - '0');
    if (n > over)
      n = over;
    digits = true;
  }
  unsigned unit = 1;
  if (i < a.size() && (a[i] == 'b' || a[i] == 'c' || a[i] == 'l')) {
    m.count_lines = a[i] == 'l';
    if (a[i] == 'b')
      unit = 512;
    i++;
  }
  if (i < a.size() && a[i] == 'f') {
    m.forever = true;
    i++;
  }
  if (i != a.size())
    return m;
  m.taken = true;
  u128 const total = (digits ? n : 10) * unit;
  m.overflow = total >= over;
  m.n = static_cast<uintmax_t>(total);
  m.from_start = a[0] == '+';
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  if (size < 2)
    return 0;
  Version const &version = versions[data[0] % std::size(versions)];
  if (version.value)
    setenv("_POSIX2_VERSION", version.value, 1);
  else
    unsetenv("_POSIX2_VERSION");

  std::vector<std::string> args;
  std::string cur;
  for (size_t i = 1; i < size; i++) {
    if (data[i] == '\0') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(data[i]);
    }
  }
  args.push_back(cur);
  if (args.size() > 3)
    return 0;

  Model const m = model(args, version.obsolete);
  // A count too large ends the process with its diagnostic.
  if (m.taken && m.overflow)
    return 0;

  std::vector<std::string> copies = args;
  std::vector<char *> argv = {const_cast<char *>("rendle")};
  for (auto &a : copies)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  std::optional<Obsolete_count> const found =
    parse_obsolete_option(static_cast<int>(args.size() + 1), argv.data());

  if (found.has_value() != m.taken || copies != args)
    abort();
  for (size_t i = 0; i < args.size(); i++)
    if (argv[i + 1] != copies[i].data())
      abort();
  if (found
      && (found->count != m.n || found->from_start != m.from_start
          || found->count_lines != m.count_lines
          || found->forever != m.forever))
    abort();
  return 0;
}
