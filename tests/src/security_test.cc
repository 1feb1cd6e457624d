// Input from outside handled safely, black-box: names and arguments never
// act as format strings, names never reach the terminal unescaped where
// they are quoted, and no file the program opens ever takes a standard
// descriptor or stays open once it is no longer followed.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"
#include "strace.h"

namespace {

// ---------------------------------------------------------------------------
// Conversions in a name, an option value or the program's own name are
// text: a name used as a format would print stack words or, with %n, write
// to memory.

std::string const kConversions = "%s%n%x%p%%";

TEST(Security, FormatStringsNamesAndValuesAreWrittenLiterally)
{
  TempDir dir;
  std::string const p = kConversions;
  rt::write_file(dir / p, "x\n");
  ASSERT_EQ(mkdir((dir / ("d" + p)).c_str(), 0755), 0);
  std::string const enoent = sys(ENOENT);
  struct Case {
    char const *what;
    std::string argv0;
    Args args;
    std::string out;
    std::string err;
  } const cases[] = {
    {"header and open failure",
     "rendle",
     {p, "m" + p},
     "==> " + p + " <==\nx\n",
     "rendle: cannot open 'm" + p + "' for reading: " + enoent + "\n"},
    {"read error",
     "rendle",
     {"d" + p},
     "",
     "rendle: error reading 'd" + p + "': " + sys(EISDIR) + "\n"},
    {"type that cannot be followed",
     "rendle",
     {"-f", "d" + p},
     "",
     "rendle: error reading 'd" + p + "': " + sys(EISDIR) + "\nrendle: d" + p
       + ": cannot follow end of this type of file; giving up on this name\n"
         "rendle: no files remaining\n"},
    {"count",
     "rendle",
     {"-n", p},
     "",
     "rendle: " + p + ": invalid number of lines\n"},
    {"sleep interval",
     "rendle",
     {"-s", p, "-f", "x"},
     "",
     "rendle: " + p + ": invalid number of seconds\n"},
    {"follow word",
     "rendle",
     {"--follow=" + p},
     "",
     "rendle: invalid argument '" + p
       + "' for '--follow'\n"
         "Valid arguments are:\n  - 'descriptor'\n  - 'name'\n"
         "Try 'rendle --help' for more information.\n"},
    {"program name",
     p,
     {"m"},
     "",
     p + ": cannot open 'm' for reading: " + enoent + "\n"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    Invocation s;
    s.argv0 = c.argv0;
    s.args = c.args;
    s.cwd = dir.path;
    Result r = rt::run(s);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }

  Invocation s;
  s.argv0 = p;
  s.args = {"--help"};
  Result r = rt::run(s);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Usage: " + p + " [OPTION]... [FILE]...");
  EXPECT_EQ(r.status, 0);
}

TEST(Security, FormatStringsFollowMessagesWriteNamesLiterally)
{
  std::string const p = kConversions, q = "%n%p%s";
  rt::play(
    {.files = {{p, "1234\n"}},
     .args = {"-F", "--max-unchanged-stats=1", p, q},
     .steps = {{.out = "==> " + p + " <==\n1234\n",
                .err = "rendle: cannot open '" + q
                       + "' for reading: " + sys(ENOENT) + "\n"},
               {.act = rt::truncate_file(p, 0),
                .err = "rendle: " + p + ": file truncated\n"},
               {.act = rt::write_anew(q, "q\n"),
                .out = "\n==> " + q + " <==\nq\n",
                .err = "rendle: '" + q
                       + "' has appeared;  following end of new file\n"}},
     .interval = "0.02"});
}

// ---------------------------------------------------------------------------
// Control characters and escape sequences in a quoted name are shown as
// escapes: a name could otherwise clear the screen, set the terminal's
// title, or forge a line of its own.

// Clears the screen, sets the title (ended by BEL), returns the carriage,
// starts a new line, and ends with a byte that is no UTF-8.
std::string const kHostile = "e\x1b[2J\x1b]0;t\x07\r\nx\xff";
std::string const kHostileShown = "e\\033[2J\\033]0;t\\a\\r\\nx\\377";

struct Marks {
  char const *locale;
  std::string left, right;
};
Marks const kLocales[] = {
  {"C", "'", "'"},
  {"C.UTF-8", "\xe2\x80\x98", "\xe2\x80\x99"},
};

TEST(Security, HostileNamesEscapedInOpenAndReadFailures)
{
  TempDir dir;
  ASSERT_EQ(mkdir((dir / ("d" + kHostile)).c_str(), 0755), 0);
  for (auto const &m : kLocales) {
    SCOPED_TRACE(m.locale);
    Invocation s;
    s.args = {"m" + kHostile, "d" + kHostile};
    s.cwd = dir.path;
    s.env = {std::string("LC_ALL=") + m.locale};
    Result r = rt::run(s);
    EXPECT_EQ(r.err, "rendle: cannot open " + m.left + "m" + kHostileShown
                       + m.right + " for reading: " + sys(ENOENT)
                       + "\nrendle: error reading " + m.left + "d"
                       + kHostileShown + m.right + ": " + sys(EISDIR) + "\n");
    EXPECT_EQ(r.status, 1);
  }
}

// The scenario's run in the locale of M.
std::function<void(Invocation &, TempDir const &)> in_locale(Marks const &m)
{
  std::string const locale = std::string("LC_ALL=") + m.locale;
  return [locale](Invocation &how, TempDir const &) { how.env = {locale}; };
}

TEST(Security, HostileNamesEscapedInEveryQuotedFollowMessage)
{
  std::string const name = "d/" + kHostile;
  rt::Act const make_dir = [name](rt::Scene &sc) {
    ASSERT_EQ(mkdir((sc.dir / name).c_str(), 0755), 0);
  };
  for (auto const &m : kLocales) {
    SCOPED_TRACE(m.locale);
    std::string const shown = m.left + "d/" + kHostileShown + m.right;
    std::string const gone =
      "rendle: " + shown + " has become inaccessible: " + sys(ENOENT) + "\n";
    Result r;
    // The replaced files stay open here, so that no inode number comes
    // back for the next one.
    rt::play(
      {.files = {{name, "one\n"}},
       .args = {"-F", "--max-unchanged-stats=1", name},
       .steps =
         {{.out = "one\n"},
          {.act = rt::acts({rt::hold_open(name),
                            rt::write_anew(name + ".new", "two\n"),
                            rt::rename_file(name + ".new", name)}),
           .out = "two\n",
           .err = "rendle: " + shown
                  + " has been replaced;  following end of new file\n"},
          // A directory on the way that is a file now: not ENOENT, so its
          // return counts as "accessible".
          {.act = rt::acts({rt::hold_open(name), rt::write_anew("file", ""),
                            rt::exchange("d", "file", true)}),
           .err = "rendle: " + shown
                  + " has become inaccessible: " + sys(ENOTDIR) + "\n"},
          {.act = rt::acts({[](rt::Scene &sc) {
                              ASSERT_EQ(mkdir((sc.dir / "d2").c_str(), 0755),
                                        0);
                            },
                            rt::write_anew("d2/" + kHostile, "three\n"),
                            rt::exchange("d", "d2")}),
           .out = "three\n",
           .err = "rendle: " + shown + " has become accessible\n"},
          {.act = rt::acts({rt::hold_open(name), rt::remove_file(name)}),
           .err = gone},
          {.act = rt::write_anew(name, "four\n"),
           .out = "four\n",
           .err = "rendle: " + shown
                  + " has appeared;  following end of new file\n"},
          {.act = rt::acts({rt::hold_open(name), rt::remove_file(name)}),
           .err = gone},
          // With the only name given up, nothing can come back.
          {.act = make_dir,
           .err = "rendle: " + shown
                  + " has been replaced with an unrendleable file; giving up "
                    "on this name\nrendle: no files remaining\n",
           .ends = rt::exits_with(0)}},
       .interval = "0.02",
       .adjust = in_locale(m)},
      &r);
    if (testing::Test::IsSkipped())
      return;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 8)
      << "each message on one line";
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find('\a'), std::string::npos);
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
  }
}

// The messages that show a name without quotation marks show an ordinary
// one as it is, so that scripts matching them keep working, and one with a
// control or unprintable character escaped and quoted like everywhere
// else.  System failures that no file can cause are injected with strace.

struct Name {
  char const *what;
  std::string name;
  std::string shown[2];   // in the unquoted messages, in C and in UTF-8
  std::string quoted[2];  // in the quoted ones
};

std::vector<Name> names()
{
  std::string const L = kLocales[1].left, R = kLocales[1].right;
  std::string const cafe = "caf\xc3\xa9";
  return {
    {"hostile",
     kHostile,
     {"'" + kHostileShown + "'", L + kHostileShown + R},
     {"'" + kHostileShown + "'", L + kHostileShown + R}},
    // Quoting would escape the apostrophe and the backslash; they are no
    // danger, so the unquoted messages keep them.
    {"ordinary",
     "it's a\\b $x",
     {"it's a\\b $x", "it's a\\b $x"},
     {"'it\\'s a\\\\b $x'", L + "it's a\\\\b $x" + R}},
    {"UTF-8",
     cafe,
     {"'caf\\303\\251'", cafe},
     {"'caf\\303\\251'", L + cafe + R}},
    // Decoding it sets errno, which the messages pass beside the name.
    {"invalid UTF-8",
     "bad\xff",
     {"'bad\\377'", L + "bad\\377" + R},
     {"'bad\\377'", L + "bad\\377" + R}},
  };
}

// No byte below 0x20 but the newlines that end the lines.
bool only_newlines(std::string const &err)
{
  return std::none_of(err.begin(), err.end(), [](char ch) {
    return static_cast<unsigned char>(ch) < 0x20 && ch != '\n';
  });
}

TEST(Security, HostileNamesEscapedInUnquotedFollowMessages)
{
  for (size_t l = 0; l < 2; l++) {
    for (auto const &n : names()) {
      SCOPED_TRACE(std::string(kLocales[l].locale) + ", " + n.what);
      rt::play(
        {.files = {{n.name, "one\n"}},
         .args = {"-f", n.name},
         .steps = {{.out = "one\n"},
                   {.act = rt::truncate_file(n.name, 0),
                    .err = "rendle: " + n.shown[l] + ": file truncated\n"}},
         .interval = "0.02",
         .adjust = in_locale(kLocales[l])});
      // The bare form: the name and the system's text.
      Result r;
      rt::play({.files = {{n.name, "one\n"}},
                .args = {"--follow=name", "--max-unchanged-stats=0", n.name},
                .steps = {{.out = "one\n"},
                          {.act = rt::remove_file(n.name),
                           .err = "rendle: " + n.shown[l] + ": " + sys(ENOENT)
                                  + "\nrendle: no files remaining\n",
                           .ends = rt::exits_with(0)}},
                .interval = "0.02",
                .adjust = in_locale(kLocales[l])},
               &r);
      EXPECT_TRUE(only_newlines(r.err));
    }
  }
}

TEST(Security, HostileNamesEscapedInUnquotedFailureMessages)
{
  REQUIRE_STRACE();
  std::string const prog = RENDLE_BIN;
  std::string const eio = sys(EIO);
  for (size_t l = 0; l < 2; l++) {
    char const *const locale = kLocales[l].locale;
    for (auto const &n : names()) {
      SCOPED_TRACE(std::string(locale) + ", " + n.what);
      std::string const shown = n.shown[l];
      {
        TempDir dir;
        rt::write_file(dir / n.name, "one\n");
        auto const [out, err, status] =
          rt::with_fault(dir, "fcntl", 0, {"-f", n.name}, locale);
        EXPECT_EQ(err, prog + ": " + shown
                         + ": cannot change nonblocking mode: " + eio + "\n");
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(only_newlines(err));
      }
      {
        TempDir dir;
        rt::write_file(dir / n.name, "one\n");
        auto const [out, err, status] =
          rt::with_fault(dir, "lseek", 0, {"-c", "+2", n.name}, locale);
        EXPECT_EQ(err, prog + ": " + shown
                         + ": cannot seek to relative offset 1: " + eio
                         + "\n");
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(only_newlines(err));
      }
      {
        // A directory cannot be followed; its descriptor then fails to close.
        TempDir dir;
        ASSERT_EQ(mkdir((dir / n.name).c_str(), 0755), 0);
        Args const args = {"-f", n.name};
        auto const [nth, fd] =
          rt::first_call_under(dir, "close", args, locale);
        ASSERT_GT(nth, 0) << "the directory is never closed";
        auto const [out, err, status] =
          rt::with_fault(dir, "close", nth, args, locale);
        EXPECT_EQ(
          err, prog + ": error reading " + n.quoted[l] + ": " + sys(EISDIR)
                 + "\n" + prog + ": " + shown
                 + ": cannot follow end of this type of file; giving up on "
                   "this name\n"
                 + prog + ": closing " + shown + " (fd=" + std::to_string(fd)
                 + "): " + eio + "\n" + prog + ": no files remaining\n");
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(only_newlines(err));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Descriptors: a file the program opens never takes 0, 1 or 2, also when
// those are closed at the start (it would then be read as standard input,
// or receive the output or the messages), and a file given up, removed or
// replaced does not keep its descriptor.

// Descriptor number -> what it designates, for the open descriptors of P.
std::map<int, std::string> descriptors(pid_t p)
{
  std::map<int, std::string> fds;
  std::string const dir = "/proc/" + std::to_string(p) + "/fd";
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return fds;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.')
      continue;
    char target[4096];
    ssize_t n =
      readlink((dir + "/" + e->d_name).c_str(), target, sizeof target);
    if (n >= 0)
      fds[atoi(e->d_name)] = std::string(target, static_cast<size_t>(n));
  }
  closedir(d);
  return fds;
}

TEST(Security, DescriptorsNeverStandardNumbersNeverKeptAfterTheFile)
{
  RT_SKIP_UNDER_EMULATION(
    "the emulator and its launcher need descriptors of their own");
  struct Case {
    char const *what;
    bool in_closed, out_closed, err_closed;
  } const cases[] = {
    {"all three closed", true, true, true},
    {"standard input and error closed", true, false, true},
    {"none closed", false, false, false},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    // Empty files, no count and no headers: nothing is ever written, so a
    // closed standard output does not end the run.
    for (char const *name : {"a", "b", "c"})
      rt::write_file(dir / name, "");
    Invocation s;
    s.args = {"-F", "-q", "-n", "0", "-s", "0.02", "--max-unchanged-stats=1",
              "a",  "b",  "c",  "d"};
    s.cwd = dir.path;
    s.in = k.in_closed ? In::Closed : In::Null;
    s.out = k.out_closed ? Out::Closed : Out::Capture;
    s.close_err = k.err_closed;
    Child c = rt::start(s);
    Reaper reap{c};

    std::string const prefix = dir.path + "/";
    // The files of the test directory that the program holds, by name
    // relative to it; every other descriptor is checked against the start.
    std::map<int, std::string> others;
    auto held = [&](bool first) {
      std::multiset<std::string> names;
      std::map<int, std::string> rest;
      std::map<int, std::string> const now = descriptors(c.pid);
      for (auto const &[fd, target] : now) {
        if (target.rfind(prefix, 0) != 0) {
          rest[fd] = target;
        } else if (fd >= 3) {
          names.insert(target.substr(prefix.size()));
        } else {
          // A low number is the open's own result for an instant, before
          // it is moved; one that stays is a fault.
          rt::sleep_for(0.005);
          auto const again = descriptors(c.pid);
          auto const it = again.find(fd);
          EXPECT_TRUE(it == again.end() || it->second != target)
            << "descriptor " << fd << " holds " << target;
        }
      }
      if (first)
        others = rest;
      else
        EXPECT_EQ(rest, others);
      // While the program starts, the loader opens its libraries at the
      // lowest free numbers for an instant: the standard numbers are
      // checked once it holds the files.
      bool const started = !first || names.size() == 3;
      if (started && k.in_closed) {
        EXPECT_EQ(rest.count(0), 0u);
      }
      if (started && k.out_closed) {
        EXPECT_EQ(rest.count(1), 0u);
      }
      if (started && k.err_closed) {
        EXPECT_EQ(rest.count(2), 0u);
      }
      return names;
    };
    auto wait_held = [&](std::multiset<std::string> const &want) {
      std::multiset<std::string> got;
      for (int i = 0; i < 500; i++) {
        got = held(false);
        if (got == want)
          return true;
        rt::sleep_for(0.01);
      }
      ADD_FAILURE() << "held: " << testing::PrintToString(got) << ", expected "
                    << testing::PrintToString(want);
      return false;
    };

    std::multiset<std::string> start;
    for (int i = 0; i < 500 && start.size() < 3; i++) {
      rt::sleep_for(0.01);
      start = held(true);
    }
    ASSERT_EQ(start, (std::multiset<std::string>{"a", "b", "c"}));
    // Through the re-checks: the same three, every time.
    rt::sleep_for(0.2);
    ASSERT_TRUE(wait_held({"a", "b", "c"}));

    // Rotated: the old file is let go, the new one is held.
    ASSERT_EQ(rename((dir / "a").c_str(), (dir / "a.1").c_str()), 0);
    rt::write_file(dir / "a", "");
    ASSERT_TRUE(wait_held({"a", "b", "c"}));
    // Removed: let go.
    ASSERT_EQ(unlink((dir / "b").c_str()), 0);
    ASSERT_TRUE(wait_held({"a", "c"}));
    // Replaced by a directory: given up, nothing held for it.
    ASSERT_EQ(unlink((dir / "c").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "c").c_str(), 0755), 0);
    ASSERT_TRUE(wait_held({"a"}));
    // Missing at the start, created now.
    rt::write_file(dir / "d", "");
    ASSERT_TRUE(wait_held({"a", "d"}));
    rt::sleep_for(0.2);
    EXPECT_TRUE(wait_held({"a", "d"}));
    EXPECT_EQ(held(false).count("a.1"), 0u);

    Result r = rt::stop(c);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.signal, SIGTERM);
  }
}

// With standard output closed, the open of the operand may return 1, but
// the file is moved off it before any read, and the program's writes fail.
TEST(Security, ClosedStandardOutputNeverTakenByAnOperand)
{
  REQUIRE_STRACE();
  TempDir dir;
  rt::write_file(dir / "f", "one\ntwo\n");
  rt::CallLog const t =
    rt::traced_calls(dir, "openat,read", {dir / "f"}, rt::Out::Closed);
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.err,
            std::string(RENDLE_BIN) + ": write error: Bad file descriptor\n");
  bool opened = false;
  bool read_operand = false;
  for (auto const &l : t.calls) {
    opened = opened || l.rfind("openat(AT_FDCWD, \"" + dir / "f", 0) == 0;
    if (!opened)
      continue;
    EXPECT_NE(l.rfind("read(1,", 0), 0u)
      << "the operand is read through descriptor 1";
    read_operand = read_operand
                   || l.find("\"one\\ntwo\\n\"") != std::string::npos;
  }
  EXPECT_TRUE(read_operand);
  EXPECT_EQ(rt::read_file(dir / "f"), "one\ntwo\n");
}

}  // namespace
