// Word matching by unambiguous prefix, and the report of a failed match.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "harness.h"
#include <string>
#include <unistd.h>

#include "argmatch.h"
#include "progname.h"

namespace {

enum Mode { A = 1, B = 2 };

char const *const words[] = {"descriptor", "name", nullptr};
Mode const word_values[] = {B, A};

// "dense" and "deep" share a value, so a prefix of both is no ambiguity.
char const *const synonyms[] = {"dense", "deep", "name", "nameless", nullptr};
int const synonym_values[] = {1, 1, 2, 3};

TEST(Argmatch, Table)
{
  struct Case {
    char const *arg;
    char const *const *list;
    void const *vals;
    size_t valsize;
    ptrdiff_t expected;
  } const cases[] = {
    {"descriptor", words, word_values, sizeof *word_values, 0},
    {"name", words, word_values, sizeof *word_values, 1},
    {"d", words, word_values, sizeof *word_values, 0},
    {"nam", words, word_values, sizeof *word_values, 1},
    {"Name", words, word_values, sizeof *word_values, -1},
    {"x", words, word_values, sizeof *word_values, -1},
    {"names", words, word_values, sizeof *word_values, -1},
    {"", words, word_values, sizeof *word_values, -2},
    {"", words, nullptr, 0, -2},
    {"de", synonyms, synonym_values, sizeof *synonym_values, 0},
    {"de", synonyms, nullptr, 0, -2},
    // An exact match wins over a longer word it is a prefix of.
    {"name", synonyms, synonym_values, sizeof *synonym_values, 2},
    {"namel", synonyms, synonym_values, sizeof *synonym_values, 3},
    {"", synonyms, synonym_values, sizeof *synonym_values, -2},
  };
  for (auto const &c : cases)
    EXPECT_EQ(argmatch(c.arg, c.list, c.vals, c.valsize), c.expected)
      << '"' << c.arg << '"';
}

using rt::captured_stderr;

// Marks in the captured report where it was called.
int exits_seen;
void count_exit()
{
  exits_seen++;
  fputs("(exit function)\n", stderr);
}

TEST(Xargmatch, ReportsThenCallsExitFn)
{
  set_program_name("prog");
  struct Case {
    char const *arg;
    char const *const *list;
    void const *vals;
    size_t valsize;
    char const *err;
  } const cases[] = {
    {"x", words, word_values, sizeof *word_values,
     "prog: invalid argument 'x' for '--follow'\n"
     "Valid arguments are:\n  - 'descriptor'\n  - 'name'\n"},
    {"", words, word_values, sizeof *word_values,
     "prog: ambiguous argument '' for '--follow'\n"
     "Valid arguments are:\n  - 'descriptor'\n  - 'name'\n"},
    // Words of one value share a line; "dense, deep" are not adjacent to
    // the word that began their line only by accident.
    {"q", synonyms, synonym_values, sizeof *synonym_values,
     "prog: invalid argument 'q' for '--follow'\n"
     "Valid arguments are:\n  - 'dense', 'deep'\n  - 'name'\n"
     "  - 'nameless'\n"},
  };
  for (auto const &c : cases) {
    exits_seen = 0;
    ptrdiff_t r = 0;
    std::string err = captured_stderr([&] {
      r = xargmatch("--follow", c.arg, c.list, c.vals, c.valsize, count_exit);
    });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(exits_seen, 1);
    EXPECT_EQ(err, std::string(c.err) + "(exit function)\n");
  }

  exits_seen = 0;
  EXPECT_EQ(xargmatch("--follow", "n", words, word_values, sizeof *word_values,
                      count_exit),
            1);
  EXPECT_EQ(exits_seen, 0);
}

TEST(ArgmatchValid, SharedValueAfterADifferentOne)
{
  // A value equal to an earlier line's, but not to the last line's, starts
  // a new line.
  char const *const list[] = {"a", "b", "c", nullptr};
  int const vals[] = {1, 2, 1};
  std::string err =
    captured_stderr([&] { argmatch_valid(list, vals, sizeof *vals); });
  EXPECT_EQ(err, "Valid arguments are:\n  - 'a'\n  - 'b'\n  - 'c'\n");
}

// The caller's exit function comes after the whole report, and whatever
// status it ends the process with is the status.
[[noreturn]] void exit_three()
{
  fputs("exit(3)\n", stderr);
  exit(3);
}

TEST(ArgmatchDeathTest, ExitFunctionEndsTheProcess)
{
  set_program_name("prog");
  EXPECT_EXIT(xargmatch("--follow", "x", words, word_values,
                        sizeof *word_values, exit_three),
              testing::ExitedWithCode(3), "Valid arguments are:.*exit\\(3\\)");
}

}  // namespace
