// The version text with every authors line.
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "version-etc.h"

namespace {

// Compares whole version texts: a first line with name and version, this fixed block, then the
// authors line. The tests capture the output through a memory stream and vary the author count,
// the command name and the way the names are passed, as an array or as variable arguments.
constexpr char const HEAD[] =
  "Copyright (C) 2026 The wexkit developers\n"
  "License MIT: <https://opensource.org/licenses/MIT>.\n"
  "This is free software: you are free to change and redistribute it.\n"
  "There is NO WARRANTY, to the extent permitted by law.\n"
  "\n";

// Runs fn on a memory stream and returns what it printed. The buffer and length are settled only
// by fclose, so they are read after it, and the buffer is then freed here.
template <typename Fn>
std::string written(Fn fn)
{
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  fn(f);
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

char const *const names[] = {"A", "B", "C", "D", "E", "F",
                             "G", "H", "I", "J", "K"};

TEST(VersionEtcArn, AuthorsLineForEveryCount)
{
  // Indexed by the author count; the empty first entry keeps line n at index n, as the loop starts
  // at 1.
  char const *const lines[] = {
    "",
    "Written by A.\n",
    "Written by A and B.\n",
    "Written by A, B, and C.\n",
    "Written by A, B, C,\nand D.\n",
    "Written by A, B, C,\nD, and E.\n",
    "Written by A, B, C,\nD, E, and F.\n",
    "Written by A, B, C,\nD, E, F, and G.\n",
    "Written by A, B, C,\nD, E, F, G,\nand H.\n",
    "Written by A, B, C,\nD, E, F, G,\nH, and I.\n",
    "Written by A, B, C,\nD, E, F, G,\nH, I, and others.\n",
    "Written by A, B, C,\nD, E, F, G,\nH, I, and others.\n",
  };
  // Ten and eleven names give the same line, since from ten on only nine are named.
  for (size_t n = 1; n <= 11; n++) {
    std::string out = written(
      [&](FILE *f) { version_etc_arn(f, "cmd", "pkg", "1.2", names, n); });
    EXPECT_EQ(out, std::string("cmd (pkg) 1.2\n") + HEAD + lines[n]) << n;
  }
}

TEST(VersionEtcArn, WithoutCommandName)
{
  std::string out = written(
    [](FILE *f) { version_etc_arn(f, nullptr, "pkg", "1.2", names, 1); });
  EXPECT_EQ(out, std::string("pkg 1.2\n") + HEAD + "Written by A.\n");
}

TEST(VersionEtc, ListEndsAtNullOrTenthName)
{
  // The list has no count, so a null pointer ends it; the cast makes sure a pointer is passed
  // through the variable arguments.
  std::string four = written([](FILE *f) {
    version_etc(f, "rendle", "wexkit", "0.1", "w", "x", "y", "z",
                static_cast<char const *>(nullptr));
  });
  EXPECT_EQ(four, std::string("rendle (wexkit) 0.1\n") + HEAD
                    + "Written by w, x, y,\nand z.\n");

  // Names past the tenth are never read.
  std::string many = written([](FILE *f) {
    version_etc(f, "c", "p", "v", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                "10", "11", "12", static_cast<char const *>(nullptr));
  });
  EXPECT_EQ(many, std::string("c (p) v\n") + HEAD
                    + "Written by 1, 2, 3,\n4, 5, 6, 7,\n8, 9, and others.\n");
}

}  // namespace
