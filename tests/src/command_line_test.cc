// The command line, black-box: refused arguments with their exact
// messages, accepted spellings and what they select, the scanner's
// conventions, the warnings after the option loop, and the help and
// version texts.  The obsolete-count parser alone is tested in process in
// options_test.cc; a failed write of the texts, in standard_output_test.cc.
#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "follow_harness.h"
#include "harness.h"
#include "harness_names.h"

namespace {

// Runs the program as a child with tables of arguments and compares its standard output, standard
// error and exit status with the expected texts. The fixture first fills a fresh directory with
// small files. Tests either use its run() to work in that directory or build an Invocation
// themselves when they need standard input, another program name or a time limit. Cases are kept
// as data in small structs, and a loop turns a row into one run and its checks. The arguments of
// the row are put in the failure trace, because the checks are shared by the whole table.
std::string joined(std::vector<std::string> const &args)
{
  std::string s;
  // Brackets keep empty and blank arguments visible in a trace: {"-n", ""} becomes " [-n] []".
  for (auto const &a : args)
    s += " [" + a + "]";
  return s;
}

// Closes the scanner's diagnostics and the refusals of a --follow word. Refused counts, intervals
// and PIDs end without it.
std::string const try_help = "Try 'rendle --help' for more information.\n";
// Built from try_help, so it has to stay below it: objects at namespace scope in one file are
// initialized in the order of their definitions.
std::string const follow_words =
  "Valid arguments are:\n  - 'descriptor'\n  - 'name'\n" + try_help;

// Every test of this file has a directory of its own, with files whose
// names look like options and counts, for those that run there.
class CommandLine : public testing::Test {
protected:
  // The test framework makes a new fixture object for each test, so files that one test adds, such
  // as "+5", are not seen by another.
  TempDir dir;
  // Nine lines of two bytes and three of three, 27 bytes in all. Byte counts in the tables rest on
  // this: "-c +26" leaves bytes 26 and 27, which are "2\n".
  std::string const twelve = rt::numbered_lines(1, 12);
  void SetUp() override
  {
    // The main operand. It is longer than the default of ten lines, so a default run differs from
    // a copy of the whole file.
    rt::write_file(dir / "f", twelve);
    // Names that look like options and counts.
    rt::write_file(dir / "-n", "dash\n");
    // Lets "1" be either the value of -n or a file, so the output tells which way it was taken.
    rt::write_file(dir / "1", "one\n");
    // Has the same spelling as a --follow word, for the test where that word is a separate
    // argument.
    rt::write_file(dir / "name", "nm\n");
  }
  // Runs in the fixture's directory, so operands are plain relative names and headers show them as
  // such. The entries of env have the form "NAME=value".
  Result run(std::vector<std::string> args, std::vector<std::string> env = {})
  {
    Invocation s;
    s.args = std::move(args);
    s.cwd = dir.path;
    s.env = std::move(env);
    return rt::run(s);
  }
};

// Holds only what differs between refusals; empty standard output and status 1 are common to them
// and are checked in the loop.
struct BadCase {
  std::vector<std::string> args;
  std::string err;
};

// Each refusal ends the run before the operand "nosuch" is opened (its
// open would add a message) and before anything reaches standard output.
TEST_F(CommandLine, InvalidArgumentsAreFatalWithTheirMessage)
{
  // Several values sit just past a limit. 16E is 16 * 2^60 = 2^64, the same number as
  // 18446744073709551616, and one more than 64 bits hold. PID 2147483648 is 2^31, one past the
  // largest accepted, and 4294967296 is 2^32, which would become 0 if cut to 32 bits. In the
  // messages for counts, "--5" shows as "-5" and "-" as nothing, since one leading "-" is dropped,
  // while "+-5" is shown whole.
  std::vector<BadCase> const cases = {
    // Counts; a dropped leading "-" does not show, a "+" does.
    {{"-n", "--5"}, "rendle: -5: invalid number of lines\n"},
    {{"-n", "-"}, "rendle: : invalid number of lines\n"},
    {{"-n", ""}, "rendle: : invalid number of lines\n"},
    {{"-n", "+"}, "rendle: +: invalid number of lines\n"},
    {{"-n", "+-5"}, "rendle: +-5: invalid number of lines\n"},
    {{"-n", " -5"}, "rendle:  -5: invalid number of lines\n"},
    {{"-n", "+k"}, "rendle: +k: invalid number of lines\n"},
    {{"--lines=5x"}, "rendle: 5x: invalid number of lines\n"},
    {{"-n", "5Ki"}, "rendle: 5Ki: invalid number of lines\n"},
    {{"-c", "1g"}, "rendle: 1g: invalid number of bytes\n"},
    {{"--bytes", "16E"}, "rendle: 16E: invalid number of bytes\n"},
    {{"-c", "18446744073709551616"},
     "rendle: 18446744073709551616: invalid number of bytes\n"},
    // Intervals, unchanged stats, PIDs.
    {{"-s", "-1"}, "rendle: -1: invalid number of seconds\n"},
    {{"-s", "nan"}, "rendle: nan: invalid number of seconds\n"},
    {{"-s", "1x"}, "rendle: 1x: invalid number of seconds\n"},
    {{"-s", "1 "}, "rendle: 1 : invalid number of seconds\n"},
    {{"--sleep-interval="}, "rendle: : invalid number of seconds\n"},
    {{"-s", "0,5"}, "rendle: 0,5: invalid number of seconds\n"},
    {{"-s", "1e999"}, "rendle: 1e999: invalid number of seconds\n"},
    {{"--max-unchanged-stats=5k"},
     "rendle: 5k: invalid maximum number of unchanged stats between opens\n"},
    {{"--max-unchanged-stats=-1"},
     "rendle: -1: invalid maximum number of unchanged stats between opens\n"},
    {{"--pid=-1"}, "rendle: -1: invalid PID\n"},
    {{"--pid=1k"}, "rendle: 1k: invalid PID\n"},
    {{"--pid="}, "rendle: : invalid PID\n"},
    {{"--pid", "2147483648"}, "rendle: 2147483648: invalid PID\n"},
    {{"--pid=4294967296"}, "rendle: 4294967296: invalid PID\n"},
    // Digit options that the obsolete syntax did not take.
    {{"-5", "a"}, "rendle: option used in invalid context -- 5\n"},
    {{"-n", "3", "-3"}, "rendle: option used in invalid context -- 3\n"},
    {{"-v2"}, "rendle: option used in invalid context -- 2\n"},
    // The --follow word, matched by prefix, case-sensitively.
    {{"--follow=x"},
     "rendle: invalid argument 'x' for '--follow'\n" + follow_words},
    {{"--follow=Name"},
     "rendle: invalid argument 'Name' for '--follow'\n" + follow_words},
    {{"--follow=names"},
     "rendle: invalid argument 'names' for '--follow'\n" + follow_words},
    {{"--follow="},
     "rendle: ambiguous argument '' for '--follow'\n" + follow_words},
    // The scanner's own diagnostics, then the try-help line.
    {{"-x"}, "rendle: invalid option -- 'x'\n" + try_help},
    {{"-n"}, "rendle: option requires an argument -- 'n'\n" + try_help},
    {{"-qc"}, "rendle: option requires an argument -- 'c'\n" + try_help},
    {{"--lines"},
     "rendle: option '--lines' requires an argument\n" + try_help},
    {{"--bogus=3"}, "rendle: unrecognized option '--bogus=3'\n" + try_help},
    {{"--presume-input-pipe"},
     "rendle: unrecognized option '--presume-input-pipe'\n" + try_help},
    {{"--he=1"},
     "rendle: option '--help' doesn't allow an argument\n" + try_help},
    {{"--retry=yes"},
     "rendle: option '--retry' doesn't allow an argument\n" + try_help},
    {{"--s"},
     "rendle: option '--s' is ambiguous; possibilities: '--silent'"
     " '--sleep-interval'\n"
       + try_help},
    {{"--ver"},
     "rendle: option '--ver' is ambiguous; possibilities:"
     " '--verbose' '--version'\n"
       + try_help},
    {{"--v"},
     "rendle: option '--v' is ambiguous; possibilities:"
     " '--verbose' '--version'\n"
       + try_help},
    // The first refusal wins; --help after it is never looked at.
    {{"-x", "--help"}, "rendle: invalid option -- 'x'\n" + try_help},
    {{"-n", "x", "-c", "y"}, "rendle: x: invalid number of lines\n"},
  };
  for (auto const &c : cases) {
    // Lasts until the end of the iteration, so a failed check below names the row it belongs to.
    SCOPED_TRACE(joined(c.args));
    // The operand goes in front. Behind the options it would become the value of a trailing "-n",
    // "-qc" or "--lines", and the missing argument would go unnoticed. In front, it also keeps
    // "-5" from being the first argument, where the obsolete syntax looks for a count.
    std::vector<std::string> args = {"nosuch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = rt::run(args);
    // Compared whole, so a second message, such as one about opening "nosuch", fails the case.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
}

// Holds the arguments and the output they select; the loop requires silence on standard error and
// status 0 for the whole table.
struct GoodCase {
  std::vector<std::string> args;
  std::string out;
};

TEST_F(CommandLine, AcceptedSpellingsSelectTheirEffect)
{
  std::string const last5 = rt::numbered_lines(8, 12);
  std::string const from5 = rt::numbered_lines(5, 12);
  // One line from each of two files. The blank line belongs to the second header and is not
  // written before the first.
  std::string const both = "==> f <==\n12\n\n==> 1 <==\none\n";
  std::vector<GoodCase> const cases = {
    {{"-n", "5", "f"}, last5},
    {{"--lines=5", "f"}, last5},
    {{"--lines", "5", "f"}, last5},
    {{"--li=5", "f"}, last5},
    {{"-n", "-5", "f"}, last5},
    {{"-n5", "f"}, last5},
    {{"-n", " +5", "f"}, last5},  // blanks: the "+" is no start marker
    {{"-n", "+5", "f"}, from5},
    {{"-n", "+0", "f"}, twelve},
    {{"-n", "k", "f"}, twelve},  // a suffix alone is one of its unit
    {{"-n", "0", "nosuch"}, ""},
    {{"-n", "+5", "-n", "3", "f"}, rt::numbered_lines(3, 12)},
    {{"-c", "5", "-n", "1", "f"}, "12\n"},
    {{"-n", "1", "-c", "3", "f"}, "12\n"},
    {{"--bytes=4", "f"}, "\n12\n"},
    {{"-c", "+26", "f"}, "2\n"},
    {{"-c", "1K", "f"}, twelve},
    // Operands after options, "--" and grouped short options.
    {{"f", "-n", "1"}, "12\n"},
    {{"-n1", "--", "-n"}, "dash\n"},
    {{"-qvn1", "f"}, "==> f <==\n12\n"},
    {{"-vqn1", "f", "1"}, "12\none\n"},
    {{"-v", "-n", "1", "f"}, "==> f <==\n12\n"},
    {{"-q", "-v", "-n1", "f", "1"}, both},
    {{"--si", "-n1", "f", "1"}, "12\none\n"},
    {{"--quiet", "-n1", "f", "1"}, "12\none\n"},
    {{"--verb", "-n1", "f"}, "==> f <==\n12\n"},
    // Settings with nothing to show here but that must be taken.
    {{"---presume-input-pipe", "-n", "2", "f"}, "11\n12\n"},
    {{"---disable-inotify", "-n1", "f"}, "12\n"},
    {{"-s", "0", "-n1", "f"}, "12\n"},
    {{"-s", "0.5", "-n1", "f"}, "12\n"},
    {{"-s", "1e-3", "-n1", "f"}, "12\n"},
    {{"--sleep-interval=inf", "-n1", "f"}, "12\n"},
    {{"--max-unchanged-stats=0", "-n1", "f"}, "12\n"},
    {{"--pid=0", "-n1", "f"}, "12\n"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(joined(c.args));
    // The fixture's run() is needed here, as the operands name files in its directory.
    Result r = run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(CommandLine, PosixlyCorrectStopsAtTheFirstOperand)
{
  // The base for comparison: options after an operand are still taken, so "-n 1" limits "f" to its
  // last line.
  Result r = run({"f", "-n", "1"});
  EXPECT_EQ(r.out, "12\n");
  // With the variable set, only "-n2" is an option. The later "-n" and "1" become operands, which
  // makes three files and so brings headers.
  r = run({"-n2", "f", "-n", "1"}, {"POSIXLY_CORRECT=1"});
  EXPECT_EQ(r.out,
            "==> f <==\n11\n12\n\n==> -n <==\ndash\n\n==> 1 <==\none\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Status and both outputs are stored here, since accepted counts and refusals share one table.
struct ObsoleteCase {
  std::vector<std::string> args;
  // Kept as a pointer so that an unset variable can be told from one set to some text.
  char const *posix2_version;  // null: unset
  std::string out;
  std::string err;
  int status;
};

// The one-argument count, and where it is no such count: the option parser
// then refuses the digit.
TEST_F(CommandLine, ObsoleteCountOnTheCommandLine)
{
  // The scanner names the first digit it meets, so "-5", "-5fl" and "-5x" lead to the same
  // message.
  std::string const digit5 = "rendle: option used in invalid context -- 5\n";
  std::string const last10 = rt::numbered_lines(3, 12);
  // Gives "+5" a file to open under the newer rules. Its presence must not matter under the older
  // ones, where the same argument is a count.
  rt::write_file(dir / "+5", "plus\n");
  std::vector<ObsoleteCase> const cases = {
    {{"-5", "f"}, nullptr, rt::numbered_lines(8, 12), "", 0},
    {{"+5", "f"}, nullptr, rt::numbered_lines(5, 12), "", 0},
    {{"-3c", "f"}, nullptr, "12\n", "", 0},
    {{"-c", "f"}, nullptr, "\n10\n11\n12\n", "", 0},
    {{"+", "f"}, nullptr, rt::numbered_lines(10, 12), "", 0},
    {{"-", "f"}, nullptr, last10, "", 0},
    {{"-1", "--", "-n"}, nullptr, "dash\n", "", 0},
    {{"-1", "-"}, nullptr, "in\n", "", 0},
    {{"-0", "nosuch"}, nullptr, "", "", 0},
    {{"-5", "a", "b"}, nullptr, "", digit5, 1},
    {{"-5", "-n", "3"}, nullptr, "", digit5, 1},
    {{"-5", "-v", "f"}, nullptr, "", digit5, 1},
    {{"-5fl", "f"}, nullptr, "", digit5, 1},
    {{"-5x", "f"}, nullptr, "", digit5, 1},
    {{"-99999999999999999999", "f"},
     nullptr,
     "",
     "rendle: number in '-99999999999999999999' is too large\n",
     1},
    {{"-36028797018963968b", "f"},
     nullptr,
     "",
     "rendle: number in '-36028797018963968b' is too large\n",
     1},
    // Newer POSIX: "+" starts a file name, "-" and "-c" are not counts.
    {{"+5", "f"}, "200112", "==> +5 <==\nplus\n\n==> f <==\n" + last10, "", 0},
    {{"-5", "f"}, "200112", rt::numbered_lines(8, 12), "", 0},
    {{"-c", "f"}, "200112", "", "rendle: f: invalid number of bytes\n", 1},
    {{"-", "1"},
     "200112",
     "==> standard input <==\nin\n\n==> 1 <==\none\n",
     "",
     0},
    {{"+5", "f"}, "200112x", rt::numbered_lines(5, 12), "", 0},
  };
  for (auto const &c : cases) {
    // An unset variable shows as "-" in the trace, which tells apart rows with equal arguments.
    SCOPED_TRACE(joined(c.args) + " " + (c.posix2_version ?: "-"));
    Invocation s;
    s.args = c.args;
    s.cwd = dir.path;
    // Given to every row, though only those reading "-" show it.
    s.in = In::Data;
    s.input = "in\n";
    // The check is needed for more than the meaning of the case: appending a null pointer to a
    // std::string is undefined.
    if (c.posix2_version)
      s.env = {std::string("_POSIX2_VERSION=") + c.posix2_version};
    Result r = rt::run(s);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST_F(CommandLine, FollowWordMustBeAttached)
{
  // "name" is an operand, and following is by descriptor: by name, "-"
  // would be refused.  The watched process is already dead, so the loop
  // ends after its first idle pass.
  Invocation s;
  // The dead process lets the run end, and the short interval keeps its wait small. "-" comes last
  // as the operand that tells the two modes apart.
  s.args = {"--follow", "name", "--pid=" + std::to_string(dead_pid()),
            "-s",       "0.01", "-"};
  s.cwd = dir.path;
  s.in = In::Data;
  s.input = "in\n";
  // Bounds the run, should following fail to notice the dead process.
  s.timeout = 10;
  Result r = rt::run(s);
  // The header for "name" proves that the word was opened as a file. Had it been taken as the
  // mode, "-" would be the only operand.
  EXPECT_EQ(r.out, "==> name <==\nnm\n\n==> standard input <==\nin\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Standard output is not stored because it follows from the status: the input is copied on 0, and
// nothing is written on 1.
struct WarnCase {
  std::vector<std::string> args;
  std::string err;
  int status;
};

// Standard input is a pipe, which following gives up at once, so the
// follow options can be given without the run going on forever.
TEST_F(CommandLine, WarningsAfterTheLoopInTheirOrder)
{
  std::string const retry_ignored =
    "rendle: warning: --retry ignored; --retry is useful only when "
    "following\n";
  // Expected when --retry meets following by descriptor, where an open file is not looked up by
  // name again.
  std::string const retry_initial =
    "rendle: warning: --retry only effective for the initial open\n";
  std::string const pid_ignored =
    "rendle: warning: PID ignored; --pid=PID is useful only when following\n";
  // An error and not a warning: it comes with status 1 and no output.
  std::string const by_name = "rendle: cannot follow '-' by name\n";
  // The order of messages is fixed and does not follow the arguments: "--pid=1 --retry" warns
  // about --retry first. -F sets both the mode and --retry, so a later -f changes only the mode
  // back and leaves --retry to be warned about. In the other order, "-f -F" ends by name and is
  // refused. 2147483647 is the largest PID accepted; the next one is among the refused arguments.
  std::vector<WarnCase> const cases = {
    {{"--retry"}, retry_ignored, 0},
    {{"--pid=1"}, pid_ignored, 0},
    {{"--pid=2147483647"}, pid_ignored, 0},
    {{"--pid=1", "--retry"}, retry_ignored + pid_ignored, 0},
    {{"--retry", "-f"}, retry_initial, 0},
    {{"-F", "-f"}, retry_initial, 0},
    {{"-F", "--follow=descriptor"}, retry_initial, 0},
    {{"-F", "--follow"}, retry_initial, 0},
    // A later -f takes back an earlier mode word.
    {{"--follow=name", "--retry", "-f"}, retry_initial, 0},
    {{"--retry", "--follow=d"}, retry_initial, 0},
    // A live or absent process is no reason to warn.
    {{"--pid=1", "-f"}, "", 0},
    {{"--pid=0", "-f"}, "", 0},
    // By name, the implicit "-" is refused (after the warnings).
    {{"-F"}, by_name, 1},
    {{"--follow=n"}, by_name, 1},
    {{"--follow=name", "--retry"}, by_name, 1},
    {{"-f", "-F"}, by_name, 1},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(joined(c.args));
    Invocation s;
    s.args = c.args;
    s.in = In::Data;
    s.input = "in\n";
    // Needed because these rows really follow: if the pipe were not given up, the run would not
    // end by itself.
    s.timeout = 10;
    Result r = rt::run(s);
    EXPECT_EQ(r.err, c.err);
    // A warning must not cost any output, while a refusal must come before the input is copied.
    EXPECT_EQ(r.out, c.status == 0 ? "in\n" : "");
    EXPECT_EQ(r.status, c.status);
  }
}

// The part of the help that is the same in every run. The usage line depends on the invoked name
// and the translation line on the locale, so the tests add those around it.
std::string const help_body =
  "Print the last 10 lines of each FILE to standard output.\n"
  "With more than one FILE, precede each with a header giving the file "
  "name.\n"
  "With no FILE, or when FILE is -, read standard input.\n"
  "\n"
  "Mandatory arguments to long options are mandatory for short options "
  "too.\n"
  "  -c, --bytes=K            output the last K bytes; or use -c +K to "
  "output\n"
  "                             bytes starting with the Kth of each file\n"
  "  -f, --follow[={name|descriptor}]\n"
  "                           output appended data as the file grows;\n"
  "                             an absent option argument means "
  "'descriptor'\n"
  "  -F                       same as --follow=name --retry\n"
  "  -n, --lines=K            output the last K lines, instead of the last "
  "10;\n"
  "                             or use -n +K to output starting with the "
  "Kth\n"
  "      --max-unchanged-stats=N\n"
  "                           with --follow=name, reopen a FILE which has "
  "not\n"
  "                             changed size after N (default 5) "
  "iterations\n"
  "                             to see if it has been unlinked or renamed\n"
  "                             (this is the usual case of rotated log "
  "files);\n"
  "                             with inotify, this option is rarely useful\n"
  "      --pid=PID            with -f, terminate after process ID, PID "
  "dies\n"
  "  -q, --quiet, --silent    never output headers giving file names\n"
  "      --retry              keep trying to open a file if it is "
  "inaccessible\n"
  "  -s, --sleep-interval=N   with -f, sleep for approximately N seconds\n"
  "                             (default 1.0) between iterations;\n"
  "                             with inotify and --pid=P, check process P "
  "at\n"
  "                             least once every N seconds\n"
  "  -v, --verbose            always output headers giving file names\n"
  "      --help     display this help and exit\n"
  "      --version  output version information and exit\n"
  "\n"
  "If the first character of K (the number of bytes or lines) is a '+',\n"
  "print beginning with the Kth item from the start of each file, "
  "otherwise,\n"
  "print the last K items in the file.  K may have a multiplier suffix:\n"
  "b 512, kB 1000, K 1024, MB 1000*1000, M 1024*1024,\n"
  "GB 1000*1000*1000, G 1024*1024*1024, and so on for T, P, E, Z, Y.\n"
  "\n"
  "With --follow (-f), rendle defaults to following the file descriptor, "
  "which\n"
  "means that even if a rendle'ed file is renamed, rendle will continue to "
  "track\n"
  "its end.  This default behavior is not desirable when you really want "
  "to\n"
  "track the actual name of the file, not the file descriptor (e.g., log\n"
  "rotation).  Use --follow=name in that case.  That causes rendle to track "
  "the\n"
  "named file in a way that accommodates renaming, removal and creation.\n"
  "\n"
  "wexkit online help: <https://wexkit.org/rendle>\n";

// Separate from the closing line below because it is absent when messages are in an English
// locale.
std::string const translation_line =
  "Report rendle translation bugs to <https://wexkit.org/translations/>\n";
std::string const doc_line =
  "For complete documentation, run: info wexkit 'rendle invocation'\n";

TEST_F(CommandLine, HelpFullTextOnStandardOutput)
{
  // The usage line shows the name as invoked, the closing lines its base.
  Invocation s;
  // A path with directories, so that the full name in the usage line differs from the base name
  // used elsewhere.
  s.argv0 = "/usr/bin/rendle";
  // "--he" is an abbreviation. In the last row --help acts as soon as it is scanned: the valid "-n
  // 5" before it has no effect, "-x" after it is not diagnosed and "nosuch" is not opened.
  for (auto const &args : std::vector<std::vector<std::string>>{
         {"--help"}, {"--he"}, {"-n", "5", "--help", "-x", "nosuch"}}) {
    SCOPED_TRACE(joined(args));
    s.args = args;
    Result r = rt::run(s);
    EXPECT_EQ(r.out, "Usage: /usr/bin/rendle [OPTION]... [FILE]...\n"
                       + help_body + translation_line + doc_line);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(CommandLine, HelpEnglishMessagesLeaveOutTheTranslationLine)
{
  // The result is the directory that LOCPATH will name; an empty string means the locale could not
  // be built.
  std::string const locales =
    rt::shared_locale("en_US.UTF-8", "en_US", "UTF-8");
  // The text expected below holds only under this locale, so this must come before the run.
  RT_REQUIRE(!locales.empty(), "locales",
             "localedef cannot build en_US.UTF-8");
  Invocation s;
  s.args = {"--help"};
  // An empty LC_ALL counts as unset. A value inherited there would override LC_MESSAGES.
  s.env = {"LC_ALL=", "LC_MESSAGES=en_US.UTF-8", "LOCPATH=" + locales};
  Result r = rt::run(s);
  EXPECT_EQ(r.out,
            "Usage: rendle [OPTION]... [FILE]...\n" + help_body + doc_line);
  EXPECT_EQ(r.status, 0);
}

TEST_F(CommandLine, VersionTextOnStandardOutput)
{
  Invocation s;
  // Differs from the program's own name, to show that the version text does not take its name from
  // the invocation.
  s.argv0 = "/opt/bin/other-name";
  // In the last row --version ends the scan, so the unknown option behind it is not reported.
  for (auto const &args : std::vector<std::vector<std::string>>{
         {"--version"}, {"--vers"}, {"--version", "--bogus"}}) {
    SCOPED_TRACE(joined(args));
    s.args = args;
    Result r = rt::run(s);
    // The first literal is made a std::string because VERSION is joined with "+", which two plain
    // literals do not allow.
    std::string const head =
      std::string("rendle (wexkit) ") + VERSION
      + "\n"
        "Copyright (C) 2026 The wexkit developers\n"
        "License MIT: <https://opensource.org/licenses/MIT>.\n"
        "This is free software: you are free to change and "
        "redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n"
        "\n";
    // Taking a prefix from position 0 cannot throw, so a short output simply compares unequal.
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    // Four names, whichever they are, in the authors line made for four:
    // "Written by %s, %s, %s,\nand %s.\n".
    std::smatch m;
    // The start is clamped because substr throws when it lies past the end; a short output then
    // leaves an empty text that fails to match. The string is named because the match results
    // point into it.
    std::string const authors =
      r.out.substr(std::min(head.size(), r.out.size()));
    // The whole remainder has to match, so anything after the authors line fails too.
    EXPECT_TRUE(std::regex_match(
      authors, m,
      std::regex("Written by ([^,\n]+), ([^,\n]+), ([^,\n]+),\nand "
                 "([^,\n]+)\\.\n")))
      << authors;
    std::set<std::string> names;
    // Starts at 1 because entry 0 is the whole match and not a name.
    for (size_t i = 1; i < m.size(); i++)
      names.insert(m[i]);
    // The set merges equal names, so a repeated one gives fewer than four. After a failed match
    // there are no entries and the size is 0.
    EXPECT_EQ(names.size(), 4u) << "four different names: " << authors;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(CommandLine, SleepIntervalIgnoresADecimalCommaLocale)
{
  // A locale whose decimal mark is a comma: a parser that followed it would stop at the "." of
  // "0.5" and accept "0,5".
  std::string const locales =
    rt::shared_locale("de_DE.UTF-8", "de_DE", "UTF-8");
  RT_REQUIRE(!locales.empty(), "locales",
             "localedef cannot build de_DE.UTF-8");
  // Only the numeric conventions change; messages stay untranslated.
  std::vector<std::string> const env = {"LC_ALL=", "LC_NUMERIC=de_DE.UTF-8",
                                        "LOCPATH=" + locales};
  Invocation s;
  s.env = env;
  s.in = In::Data;
  s.input = "x\n";
  // The interval is parsed though nothing is followed, so the copied input shows that the value
  // was accepted.
  s.args = {"-s", "0.5"};
  Result r = rt::run(s);
  EXPECT_EQ(r.out, "x\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // Only the arguments change; locale and input stay as in the first run, so the refusal can come
  // only from the comma.
  s.args = {"-s", "0,5"};
  r = rt::run(s);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "rendle: 0,5: invalid number of seconds\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
