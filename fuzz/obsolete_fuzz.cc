// Fuzzes the obsolete one-argument count.  The input is split at NUL bytes
// into up to three arguments after the program name; the first byte picks
// the POSIX version.  Counts long enough to overflow are skipped, since
// that refusal ends the process.  A declined call must change nothing; a
// taken one must agree with a plain model of the accepted form.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rendle.h"

namespace {

struct Model {
  bool taken;
  uintmax_t n;
  bool from_start, count_lines, forever;
};

Model model(std::vector<std::string> const &args, bool obsolete)
{
  Model m = {false, 0, false, true, false};
  size_t const argc = args.size() + 1;
  bool const shape =
    argc == 2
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
  uintmax_t n = 0;
  bool digits = false;
  while (i < a.size() && a[i] >= '0' && a[i] <= '9') {
    n = n * 10 + static_cast<uintmax_t>(a[i++] - '0');
    digits = true;
  }
  uintmax_t unit = 1;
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
  m.n = (digits ? n : 10) * unit;
  m.from_start = a[0] == '+';
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  if (size < 2)
    return 0;
  bool const obsolete = data[0] & 1;
  if (obsolete)
    unsetenv("_POSIX2_VERSION");
  else
    setenv("_POSIX2_VERSION", "200112", 1);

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
  // 16 digits times 512 stays below 2^64.
  size_t n_digits = 0;
  for (char c : args[0])
    n_digits += c >= '0' && c <= '9';
  if (n_digits > 16)
    return 0;

  std::vector<char *> argv = {const_cast<char *>("rendle")};
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  // Settings unlike any the parser writes, so that a declined call shows.
  from_start = true;
  count_lines = false;
  forever = true;
  follow_mode = Follow_name;
  uintmax_t n = 777;
  bool const taken =
    parse_obsolete_option(static_cast<int>(args.size() + 1), argv.data(), &n);

  Model const m = model(args, obsolete);
  if (taken != m.taken || follow_mode != Follow_name)
    abort();
  if (!taken) {
    if (n != 777 || !from_start || count_lines || !forever)
      abort();
  } else if (n != m.n || from_start != m.from_start
             || count_lines != m.count_lines || forever != m.forever) {
    abort();
  }
  return 0;
}
