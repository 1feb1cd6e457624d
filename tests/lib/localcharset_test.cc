// The character-set alias table: which files are read, how they are parsed,
// and how a name is resolved through the pairs.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "harness.h"
#include "localcharset.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs_of(char const *table)
{
  Pairs r;
  for (char const *p = table; *p != '\0';) {
    char const *canonical = p + strlen(p) + 1;
    r.emplace_back(p, canonical);
    p = canonical + strlen(canonical) + 1;
  }
  return r;
}

// The pairs read from DIR; the table itself is freed.
Pairs read_pairs(std::string const &dir)
{
  char const *table = read_charset_aliases(dir.c_str());
  Pairs r = pairs_of(table);
  // Only the shared empty table is not the caller's.
  if (*table != '\0')
    free(const_cast<char *>(table));
  return r;
}

TEST(CharsetAliases, ParsedFromTheFile)
{
  std::string const w50(50, 'w'), w51(51, 'w');
  struct Case {
    char const *what;
    std::string text;
    Pairs expect;
  } const cases[] = {
    {"empty file", "", {}},
    {"pairs over lines and blanks",
     "  ISO_8859-1   ISO-8859-1\n\n\tutf8\tUTF-8\n",
     {{"ISO_8859-1", "ISO-8859-1"}, {"utf8", "UTF-8"}}},
    {"comments", "# alias canonical\nA B # trailing words\n#\n", {{"A", "B"}}},
    {"a comment starts only an item", "A #B\n", {{"A", "#B"}}},
    {"pairs may span lines", "A\nB C D", {{"A", "B"}, {"C", "D"}}},
    {"no newline at the end", "A B", {{"A", "B"}}},
    {"an unpaired word ends the table", "A B\nlonely\n", {{"A", "B"}}},
    {"50-byte words fit", w50 + " " + w50 + "\n", {{w50, w50}}},
    {"a longer word ends the table",
     "A B\n" + w51 + " X\nC D\n",
     {{"A", "B"}}},
    {"a NUL byte ends the table",
     std::string("A B\nC\0D E\nF G\n", 14),
     {{"A", "B"}}},
    {"star entry", "* UTF-8\n", {{"*", "UTF-8"}}},
    // Only spaces, tabs and newlines come before a comment.
    {"CRLF line ends", "# head\r\nA B\r\nC D\r\n", {{"A", "B"}, {"C", "D"}}},
    {"a \"#\" after a carriage return is a word",
     "A B\r\n# x y\r\nC D\r\n",
     {{"A", "B"}, {"#", "x"}, {"y", "C"}}},
    {"nor after a form feed", "\f#x y\n", {{"#x", "y"}}},
  };
  for (auto const &c : cases) {
    rt::TempDir dir;
    rt::write_file(dir / "charset.alias", c.text);
    EXPECT_EQ(read_pairs(dir.path), c.expect) << c.what;
  }
}

TEST(CharsetAliases, FilesThatAreNotRead)
{
  rt::TempDir dir;
  // Missing.
  EXPECT_STREQ(read_charset_aliases(dir.path.c_str()), "");

  // A symbolic link to a valid table.
  rt::TempDir elsewhere;
  rt::write_file(elsewhere / "real", "A B\n");
  ASSERT_EQ(
    symlink((elsewhere / "real").c_str(), (dir / "charset.alias").c_str()), 0);
  EXPECT_STREQ(read_charset_aliases(dir.path.c_str()), "");

  // A FIFO would block a reader with no writer.
  rt::TempDir fifo_dir;
  ASSERT_EQ(mkfifo((fifo_dir / "charset.alias").c_str(), 0600), 0);
  EXPECT_STREQ(read_charset_aliases(fifo_dir.path.c_str()), "");

  // A directory of that name.
  rt::TempDir dir_dir;
  ASSERT_EQ(mkdir((dir_dir / "charset.alias").c_str(), 0700), 0);
  EXPECT_STREQ(read_charset_aliases(dir_dir.path.c_str()), "");

  // Unreadable, read by a user whom the mode binds.
  if (rt::modes_can_bind("an unreadable table")) {
    rt::TempDir closed;
    ASSERT_EQ(chmod(closed.path.c_str(), 0755), 0);
    rt::write_file(closed / "charset.alias", "A B\n");
    ASSERT_EQ(chmod((closed / "charset.alias").c_str(), 0), 0);
    EXPECT_EQ(rt::as_unprivileged([&] {
                // 2: the table is readable after all; 1: it was read.
                if (access((closed / "charset.alias").c_str(), R_OK) == 0)
                  return 2;
                return *read_charset_aliases(closed.path.c_str()) == '\0' ? 0
                                                                          : 1;
              }),
              0);
  }
}

TEST(CharsetAliases, DirectoryWithTrailingSlash)
{
  rt::TempDir dir;
  rt::write_file(dir / "charset.alias", "A B\n");
  EXPECT_EQ(read_pairs(dir.path + "/"), (Pairs{{"A", "B"}}));
}

TEST(CharsetAliases, FirstMatchingPairWins)
{
  struct Case {
    char const *table;
    char const *name;
    char const *expect;
  } const cases[] = {
    {"", "UTF-8", "UTF-8"},
    {"utf8\0UTF-8\0", "utf8", "UTF-8"},
    {"utf8\0UTF-8\0", "UTF8", "UTF8"},  // exact match only
    {"A\0X\0A\0Y\0", "A", "X"},
    {"B\0X\0*\0Y\0", "A", "Y"},
    {"*\0Y\0A\0X\0", "A", "Y"},
    {"*\0Y\0", "", "Y"},
  };
  for (auto const &c : cases)
    EXPECT_STREQ(resolve_charset_alias(c.table, c.name), c.expect) << c.name;
}

}  // namespace
