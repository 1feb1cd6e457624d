// Fuzzes the word matcher against a plain model: the first word equal to
// the argument wins; otherwise the words it is a prefix of are the
// candidates, and one candidate, or several that all have the value of the
// first, select the first; several others are ambiguous (-2); none is -1.
// The checking form must return the same index, or on failure report on
// standard error exactly one diagnostic line for the right problem, the
// word list grouped by value, and call its exit function.
//
// Input: byte 0 picks whether there are values and their size; bytes 1 and
// 2 hold two bits of value per word; the rest, split at NUL bytes, is the
// argument and then up to 12 words.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "argmatch.h"
#include "progname.h"
#include "quotearg.h"

namespace {

int stderr_copy = -1;
int capture = -1;
int exits = 0;

void check(bool ok)
{
  if (!ok)
    abort();
}

void count_exit()
{
  exits++;
}

// The values of VALSIZE bytes; only the last byte carries the value, so
// that a comparison of fewer bytes than VALSIZE shows.
std::vector<unsigned char> make_values(std::vector<int> const &v,
                                       size_t valsize)
{
  std::vector<unsigned char> out(v.size() * valsize, 0);
  for (size_t i = 0; i < v.size(); i++)
    out[i * valsize + valsize - 1] = static_cast<unsigned char>(v[i]);
  return out;
}

ptrdiff_t model(std::string const &arg, std::vector<std::string> const &words,
                std::vector<int> const *values)
{
  for (size_t i = 0; i < words.size(); i++)
    if (words[i] == arg)
      return static_cast<ptrdiff_t>(i);
  ptrdiff_t first = -1;
  bool ambiguous = false;
  for (size_t i = 0; i < words.size(); i++) {
    if (words[i].compare(0, arg.size(), arg) != 0)
      continue;
    if (first < 0)
      first = static_cast<ptrdiff_t>(i);
    else if (!values || (*values)[i] != (*values)[static_cast<size_t>(first)])
      ambiguous = true;
  }
  return ambiguous ? -2 : first;
}

std::string quoted(char const *s)
{
  return quotearg_n_style(5, locale_quoting_style, s);
}

// What the checking form writes for a failed match.
std::string report(ptrdiff_t problem, char const *context,
                   std::string const &arg,
                   std::vector<std::string> const &words,
                   std::vector<int> const *values)
{
  std::string r = std::string(program_name) + ": "
                  + (problem == -1 ? "invalid" : "ambiguous") + " argument "
                  + quoted(arg.c_str()) + " for " + quoted(context) + "\n";
  r += "Valid arguments are:";
  size_t last = 0;
  for (size_t i = 0; i < words.size(); i++) {
    bool const new_line = i == 0 || !values || (*values)[i] != (*values)[last];
    if (new_line)
      last = i;
    r += (new_line ? "\n  - " : ", ") + quoted(words[i].c_str());
  }
  return r + "\n";
}

std::string captured()
{
  fflush(stderr);
  off_t const n = lseek(capture, 0, SEEK_END);
  std::string s(static_cast<size_t>(n), '\0');
  check(pread(capture, s.data(), s.size(), 0) == n);
  check(ftruncate(capture, 0) == 0 && lseek(capture, 0, SEEK_SET) == 0);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  set_program_name("argmatch_fuzz");
  capture = memfd_create("argmatch-stderr", 0);
  stderr_copy = dup(2);
  check(capture >= 0 && stderr_copy >= 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  if (size < 3)
    return 0;
  bool const with_values = data[0] & 1;
  size_t const valsizes[] = {1, 2, 3, 4, 8};
  size_t const valsize = valsizes[(data[0] >> 1) % std::size(valsizes)];

  std::vector<std::string> pieces;
  std::string cur;
  for (size_t i = 3; i < size; i++) {
    if (data[i] == '\0') {
      pieces.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(data[i]);
    }
  }
  pieces.push_back(cur);
  if (pieces.size() > 13)
    return 0;
  std::string const arg = pieces[0];
  std::vector<std::string> const words(pieces.begin() + 1, pieces.end());

  std::vector<int> values;
  for (size_t i = 0; i < words.size(); i++)
    values.push_back(((data[1] >> (i % 8)) & 1)
                     | (((data[2] >> (i % 8)) & 1) << 1) | (i >= 8 ? 4 : 0));
  std::vector<unsigned char> const vallist = make_values(values, valsize);
  std::vector<char const *> arglist;
  for (auto const &w : words)
    arglist.push_back(w.c_str());
  arglist.push_back(nullptr);
  void const *vals = with_values ? vallist.data() : nullptr;
  std::vector<int> const *model_values = with_values ? &values : nullptr;

  ptrdiff_t const want = model(arg, words, model_values);
  ptrdiff_t const got = argmatch(arg.c_str(), arglist.data(), vals, valsize);
  check(got == want);

  static char const context[] = "--follow";
  fflush(stderr);
  dup2(capture, 2);
  exits = 0;
  ptrdiff_t const x =
    xargmatch(context, arg.c_str(), arglist.data(), vals, valsize, count_exit);
  std::string const err = captured();
  dup2(stderr_copy, 2);
  if (want >= 0) {
    check(x == want && exits == 0 && err.empty());
  } else {
    check(x == -1 && exits == 1);
    check(err == report(want, context, arg, words, model_values));
  }
  return 0;
}
