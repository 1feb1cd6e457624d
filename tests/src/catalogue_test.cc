// The program's diagnostics in other locales: the German catalogue with its
// quotation marks, names that must never break a line, and the marks chosen
// through the character-set alias table.
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

using rt::Result;
using rt::Invocation;
using rt::TempDir;

std::string const LQ = "\xe2\x80\x9e", RQ = "\xe2\x80\x9c";  // German
std::string const L8 = "\xe2\x80\x98", R8 = "\xe2\x80\x99";  // UTF-8

// No alias table from the machine unless a case gives one.
Result run_env(std::vector<std::string> args, std::vector<std::string> env)
{
  static TempDir const no_aliases;
  bool has_aliases = false;
  for (auto const &e : env)
    if (e.rfind("CHARSETALIASDIR=", 0) == 0)
      has_aliases = true;
  if (!has_aliases)
    env.push_back("CHARSETALIASDIR=" + no_aliases.path);
  Invocation s;
  s.args = std::move(args);
  s.env = std::move(env);
  return rt::run(s);
}

TEST(Catalogue, GermanMessagesAndMarks)
{
  std::string const mo = TEST_LOCALEDIR "/de/LC_MESSAGES/wexkit.mo";
  RT_REQUIRE(access(mo.c_str(), R_OK) == 0, "gettext", "no catalogue " << mo);
  TempDir loc;
  RT_REQUIRE(rt::build_locale(loc.path, "de_DE.UTF-8", "de_DE", "UTF-8"),
             "locales", "localedef cannot build de_DE.UTF-8");
  std::string const locpath = "LOCPATH=" + loc.path;
  std::string const follow_dash =
    "rendle: " + LQ + "-" + RQ + " kann nicht über den Namen verfolgt werden\n";

  struct Case {
    char const *what;
    std::vector<std::string> env;
    std::string err;
  } const cases[] = {
    {"German locale", {locpath, "LC_ALL=de_DE.UTF-8"}, follow_dash},
    {"German by LANGUAGE", {"LC_ALL=C.UTF-8", "LANGUAGE=de"}, follow_dash},
    {"LANGUAGE before the locale",
     {locpath, "LC_ALL=de_DE.UTF-8", "LANGUAGE=fr:de"}, follow_dash},
    // The C locale ignores LANGUAGE: no catalogue, plain apostrophes.
    {"C locale", {"LC_ALL=C", "LANGUAGE=de"},
     "rendle: cannot follow '-' by name\n"},
  };
  for (auto const &c : cases) {
    Result r = run_env({"--follow=name"}, c.env);
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
  }

  // Two quoted texts in one message, each from its own slot.
  Result r = run_env({"--follow=bogus"}, {locpath, "LC_ALL=de_DE.UTF-8"});
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "rendle: ungültiges Argument " + LQ + "bogus" + RQ + " für " + LQ
              + "--follow" + RQ + "\n");
  EXPECT_EQ(r.status, 1);

  // The translated right mark inside a name is escaped; the system's error
  // text is the runtime's own, so only its line is checked.
  TempDir d;
  std::string const name = d / ("x" + RQ + "y\nz");
  r = run_env({name}, {locpath, "LC_ALL=de_DE.UTF-8"});
  std::string const head = "rendle: " + LQ + d.path + "/x\\" + RQ + "y\\nz"
                           + RQ + " kann nicht zum Lesen geöffnet werden: ";
  EXPECT_EQ(r.err.substr(0, head.size()), head);
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(r.status, 1);
}

TEST(Catalogue, NamesNeverBreakTheLine)
{
  TempDir d;
  std::string const rest = " for reading: No such file or directory\n";
  struct Case {
    char const *locale;
    std::string name;
    std::string shown;
  } const cases[] = {
    {"C", "a\nb\x1b[2J", "'" + d.path + "/a\\nb\\033[2J'"},
    {"C", "\r\x7f" "caf\xc3\xa9", "'" + d.path + "/\\r\\177caf\\303\\251'"},
    {"C", "it's\\", "'" + d.path + "/it\\'s\\\\'"},
    {"C.UTF-8", "a\nb\x1b[2J", L8 + d.path + "/a\\nb\\033[2J" + R8},
    {"C.UTF-8", "caf\xc3\xa9\xff", L8 + d.path + "/caf\xc3\xa9\\377" + R8},
    {"C.UTF-8", "\xc2\x85" "x" + R8, L8 + d.path + "/\\302\\205x\\" + R8 + R8},
    {"C.UTF-8", "end\xe2\x80", L8 + d.path + "/end\\342\\200" + R8},
  };
  for (auto const &c : cases) {
    Result r = run_env({d / c.name}, {std::string("LC_ALL=") + c.locale});
    EXPECT_EQ(r.err, "rendle: cannot open " + c.shown + rest)
      << c.locale << " " << testing::PrintToString(c.name);
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Catalogue, AliasTableChoosesTheMarks)
{
  struct Case {
    char const *what;
    char const *locale;
    std::string table;  // empty: no file
    bool symlinked;
    std::string err;
  } const cases[] = {
    {"no table, C", "C", "", false, "'-'"},
    {"no table, UTF-8", "C.UTF-8", "", false, L8 + "-" + R8},
    {"C's codeset as UTF-8", "C", "ANSI_X3.4-1968 UTF-8\n", false,
     L8 + "-" + R8},
    {"case ignored", "C", "ANSI_X3.4-1968 utf-8\n", false, L8 + "-" + R8},
    {"star entry", "C.UTF-8", "# all\n* ISO-8859-1\n", false, "'-'"},
    {"GB18030", "C", "* GB18030\n", false, "\xa1\xae-\xa1\xaf"},
    {"symbolic link ignored", "C", "* UTF-8\n", true, "'-'"},
    {"malformed table", "C.UTF-8", "lonely", false, L8 + "-" + R8},
  };
  for (auto const &c : cases) {
    TempDir dir;
    if (!c.table.empty()) {
      std::string file = c.symlinked ? dir / "real" : dir / "charset.alias";
      rt::write_file(file, c.table);
      if (c.symlinked) {
        ASSERT_EQ(symlink(file.c_str(), (dir / "charset.alias").c_str()), 0);
      }
    }
    Result r = run_env({"--follow=name"},
                       {std::string("LC_ALL=") + c.locale,
                        "CHARSETALIASDIR=" + dir.path});
    EXPECT_EQ(r.err, "rendle: cannot follow " + c.err + " by name\n")
      << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
  }
}

}  // namespace
