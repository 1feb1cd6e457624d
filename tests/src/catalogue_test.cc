// The program's diagnostics in other locales: every catalogue with its
// quotation marks and its help text, the German one in detail, names that
// must never break a line, and the marks chosen through the character-set
// alias table.
#include <cwchar>
#include <fstream>
#include <gtest/gtest.h>
#include <locale.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <wchar.h>

#include "harness.h"
#include "harness_names.h"

namespace {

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
  std::string const loc = rt::shared_locale("de_DE.UTF-8", "de_DE", "UTF-8");
  RT_REQUIRE(!loc.empty(), "locales", "localedef cannot build de_DE.UTF-8");
  std::string const locpath = "LOCPATH=" + loc;
  std::string const follow_dash =
    "rendle: " + LQ + "-" + RQ
    + " kann nicht über den Namen verfolgt werden\n";

  struct Case {
    char const *what;
    std::vector<std::string> env;
    std::string err;
  } const cases[] = {
    {"German locale", {locpath, "LC_ALL=de_DE.UTF-8"}, follow_dash},
    {"German by LANGUAGE", {"LC_ALL=C.UTF-8", "LANGUAGE=de"}, follow_dash},
    {"a language without a catalogue passed over",
     {locpath, "LC_ALL=de_DE.UTF-8", "LANGUAGE=xx:de"},
     follow_dash},
    {"LANGUAGE before the locale",
     {locpath, "LC_ALL=de_DE.UTF-8", "LANGUAGE=it:de"},
     "rendle: impossibile seguire \u00ab-\u00bb per nome\n"},
    // The C locale ignores LANGUAGE: no catalogue, plain apostrophes.
    {"C locale",
     {"LC_ALL=C", "LANGUAGE=de"},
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

// One language of po/LINGUAS: the UTF-8 locale its users run, built under
// LOCPATH, and what "rendle -F -" tells them there, marks and all.
struct Language {
  char const *code;
  char const *locale;
  char const *follow_dash;
};

void PrintTo(Language const &l, std::ostream *os)
{
  *os << l.code;
}

// U+00A0 is written out: it cannot be told from a space.
Language const languages[] = {
  {"de", "de_DE.UTF-8",
   "rendle: \u201e-\u201c kann nicht über den Namen verfolgt werden\n"},
  {"es", "es_ES.UTF-8", "rendle: no se puede seguir «-» por su nombre\n"},
  {"fr", "fr_FR.UTF-8",
   "rendle: impossible de suivre «\u00a0-\u00a0» par son nom\n"},
  {"it", "it_IT.UTF-8", "rendle: impossibile seguire «-» per nome\n"},
  {"ja", "ja_JP.UTF-8", "rendle: 「-」は名前で追跡できません\n"},
  {"pl", "pl_PL.UTF-8",
   "rendle: nie można śledzić \u201e-\u201d według nazwy\n"},
  {"pt_BR", "pt_BR.UTF-8",
   "rendle: não foi possível seguir \u201c-\u201d pelo nome\n"},
  {"ru", "ru_RU.UTF-8", "rendle: невозможно отслеживать «-» по имени\n"},
  {"zh_CN", "zh_CN.UTF-8", "rendle: 无法按名称跟踪\u201c-\u201d\n"},
};

// Columns of a line of UTF-8 text on a terminal; -1 if it is not UTF-8.
int columns(std::string const &line)
{
  locale_t const utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (utf8 == locale_t(0))
    return -1;
  locale_t const old = uselocale(utf8);
  std::mbstate_t state{};
  int cols = 0;
  for (size_t i = 0; i < line.size() && cols >= 0;) {
    wchar_t wc;
    size_t const n = mbrtowc(&wc, line.data() + i, line.size() - i, &state);
    if (n == 0 || n > line.size() - i) {
      cols = -1;
    } else {
      int const w = wcwidth(wc);
      cols = w < 0 ? -1 : cols + w;
      i += n;
    }
  }
  uselocale(old);
  freelocale(utf8);
  return cols;
}

// A translated help text keeps the English layout: every option in order at
// the start of its line, its description in the column of the English text
// or on the next line, continuation lines indented to that column or two
// beyond it, and every line narrower than an 80-column terminal.
void expect_help_layout(std::string const &help)
{
  struct Head {
    std::string text;
    size_t column;
  } const heads[] = {
    {"  -c, --bytes=K", 27},
    {"  -f, --follow[={name|descriptor}]", 27},
    {"  -F", 27},
    {"  -n, --lines=K", 27},
    {"      --max-unchanged-stats=N", 27},
    {"      --pid=PID", 27},
    {"  -q, --quiet, --silent", 27},
    {"      --retry", 27},
    {"  -s, --sleep-interval=N", 27},
    {"  -v, --verbose", 27},
    {"      --help", 17},
    {"      --version", 17},
  };
  std::vector<std::string> const lines = rt::split_lines(help);
  for (auto const &line : lines) {
    int const w = columns(line);
    EXPECT_TRUE(0 <= w && w < 80) << w << " columns: " << line;
  }
  size_t at = 0;
  for (size_t h = 0; h < std::size(heads); h++) {
    Head const &head = heads[h];
    while (at < lines.size() && lines[at].rfind(head.text, 0) != 0)
      at++;
    if (at == lines.size()) {
      ADD_FAILURE() << "no line starts with \"" << head.text << "\"";
      return;
    }
    std::string const &line = lines[at];
    size_t const text = line.find_first_not_of(' ', head.text.size());
    if (text != std::string::npos) {
      EXPECT_EQ(text, head.column) << line;
    }
    // The lines up to the next option continue this one's description;
    // the last option's description has one line.
    bool first = text == std::string::npos;
    for (at++; h + 1 < std::size(heads) && at < lines.size()
               && lines[at].rfind(heads[h + 1].text, 0) != 0;
         at++) {
      size_t const indent = lines[at].find_first_not_of(' ');
      EXPECT_TRUE(indent == head.column
                  || (!first && indent == head.column + 2))
        << "indented by " << indent << ": " << lines[at];
      first = false;
    }
  }
}

class Translation : public testing::TestWithParam<Language> {};

TEST_P(Translation, DiagnosticAndHelp)
{
  Language const &l = GetParam();
  std::string const mo = std::string(TEST_LOCALEDIR "/") + l.code
                         + "/LC_MESSAGES/wexkit.mo";
  ASSERT_EQ(access(mo.c_str(), R_OK), 0) << "the build puts " << mo;
  std::string const locale = l.locale;
  size_t const dot = locale.find('.');
  std::string const loc =
    rt::shared_locale(locale, locale.substr(0, dot), locale.substr(dot + 1));
  RT_REQUIRE(!loc.empty(), "locales", "cannot build " << locale);
  std::vector<std::string> const env = {"LOCPATH=" + loc, "LC_ALL=" + locale};

  Result r = run_env({"-F", "-"}, env);
  EXPECT_EQ(r.err, l.follow_dash);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);

  r = run_env({"--help"}, env);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  std::string const english = run_env({"--help"}, {}).out;
  EXPECT_NE(r.out.substr(0, r.out.find('\n')),
            english.substr(0, english.find('\n')));
  expect_help_layout(r.out);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Translation, testing::ValuesIn(languages),
                         [](testing::TestParamInfo<Language> const &p) {
                           return std::string(p.param.code);
                         });

// A language added to po/LINGUAS gets its row above.
TEST(Catalogue, EveryListedLanguageIsTested)
{
  std::ifstream linguas(TEST_SOURCE_DIR "/po/LINGUAS");
  ASSERT_TRUE(linguas) << "cannot read po/LINGUAS";
  std::string code;
  int listed = 0;
  while (std::getline(linguas, code)) {
    if (code.empty() || code[0] == '#')
      continue;
    listed++;
    bool found = false;
    for (auto const &l : languages)
      found = found || code == l.code;
    EXPECT_TRUE(found) << code << " has no row in the table of languages";
  }
  EXPECT_EQ(listed, int(std::size(languages)));
}

// Where the locale's character set lacks the catalogue's marks, the runtime
// converts them to what it can show, so no message turns into mojibake; what
// it cannot show at all becomes "?".
TEST(Catalogue, MarksInNarrowerCharacterSets)
{
  RT_SKIP_UNDER_EMULATION(
    "the cross C library has no gconv modules for this character set");
  struct Case {
    char const *locale;
    char const *source;
    char const *charmap;
    char const *language;
    std::string err;
  } const cases[] = {
    {"fr_FR.ISO-8859-1", "fr_FR", "ISO-8859-1", "",
     "rendle: impossible de suivre \xab\xa0-\xa0\xbb par son nom\n"},
    {"fr_FR.ASCII", "fr_FR", "ANSI_X3.4-1968", "",
     "rendle: impossible de suivre << - >> par son nom\n"},
    {"en_US.ASCII", "en_US", "ANSI_X3.4-1968", "ja",
     "rendle: ?-????????????\n"},
  };
  for (auto const &c : cases) {
    std::string const loc = rt::shared_locale(c.locale, c.source, c.charmap);
    RT_REQUIRE(!loc.empty(), "locales", "cannot build " << c.locale);
    Result r = run_env({"-F", "-"},
                       {"LOCPATH=" + loc, std::string("LC_ALL=") + c.locale,
                        std::string("LANGUAGE=") + c.language});
    EXPECT_EQ(r.err, c.err) << c.locale;
    EXPECT_EQ(r.status, 1) << c.locale;
  }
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
    {"C",
     "\r\x7f"
     "caf\xc3\xa9",
     "'" + d.path + "/\\r\\177caf\\303\\251'"},
    {"C", "it's\\", "'" + d.path + "/it\\'s\\\\'"},
    {"C.UTF-8", "a\nb\x1b[2J", L8 + d.path + "/a\\nb\\033[2J" + R8},
    {"C.UTF-8", "caf\xc3\xa9\xff", L8 + d.path + "/caf\xc3\xa9\\377" + R8},
    {"C.UTF-8",
     "\xc2\x85"
     "x"
       + R8,
     L8 + d.path + "/\\302\\205x\\" + R8 + R8},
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
    Result r = run_env({"--follow=name"}, {std::string("LC_ALL=") + c.locale,
                                           "CHARSETALIASDIR=" + dir.path});
    EXPECT_EQ(r.err, "rendle: cannot follow " + c.err + " by name\n")
      << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
  }
}

}  // namespace
