// Unit test of src/options.cc, in process: the parser of the obsolete
// one-argument count, which command lines it takes and what it finds.  The
// command line as a whole is run black-box in command_line_test.cc.
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "progname.h"

namespace {

// The parser's answer in plain fields, in the order the tables below list them. n_units is the
// count after its unit is applied, so "-5b" is expected as 2560, not 5.
struct Result {
  bool taken;
  uintmax_t n_units;
  bool from_start;
  bool count_lines;
  bool forever;
};

// Runs the parser on "rendle ARGS..."; the arguments must come back as
// they went in.
Result parse(std::vector<std::string> args)
{
  args.insert(args.begin(), "rendle");
  // Copied after the program name goes in. The parser receives pointers into the strings of args
  // themselves, so comparing the two afterwards reveals any argument it altered.
  std::vector<std::string> const given = args;
  std::vector<char *> argv;
  // Iterating by reference matters: a by-value loop would store pointers to strings that die with
  // each iteration. For the same reason args must not grow or be reassigned once argv is filled.
  for (auto &a : args)
    argv.push_back(a.data());
  // Ends argv with a null pointer, as main receives it; argc comes from args.size(), which leaves
  // this entry out.
  argv.push_back(nullptr);
  std::optional<Obsolete_count> const found =
    parse_obsolete_option(static_cast<int>(args.size()), argv.data());
  EXPECT_EQ(args, given);
  // The same values as the constant declined, so check() can compare every field without treating
  // a refused command line specially.
  if (!found)
    return {false, 0, false, false, false};
  return {true, found->count, found->from_start, found->count_lines,
          found->forever};
}

constexpr Result declined = {false, 0, false, false, false};

struct Case {
  std::vector<std::string> args;
  Result expected;
};

// Runs each command line through parse() and compares field by field, so that a failure names the
// field that differs.
void check(std::vector<Case> const &cases)
{
  for (auto const &c : cases) {
    // Brackets around each argument keep empty ones and stray blanks visible in a failure: "-5 "
    // shows as [-5 ].
    std::string line;
    for (auto const &a : c.args)
      line += " [" + a + "]";
    SCOPED_TRACE(line);
    Result r = parse(c.args);
    EXPECT_EQ(r.taken, c.expected.taken);
    EXPECT_EQ(r.n_units, c.expected.n_units);
    EXPECT_EQ(r.from_start, c.expected.from_start);
    EXPECT_EQ(r.count_lines, c.expected.count_lines);
    EXPECT_EQ(r.forever, c.expected.forever);
  }
}

// The environment variable belongs to the whole process, so it is cleared before each test,
// against a value inherited from the caller, and again afterwards, against one the test set.
class OptionsObsolete : public testing::Test {
protected:
  void SetUp() override
  {
    unsetenv("_POSIX2_VERSION");
  }
  void TearDown() override
  {
    unsetenv("_POSIX2_VERSION");
  }
};

TEST_F(OptionsObsolete, ShapesAndUnitsByDefault)
{
  // Without digits the count is 10, and "b" multiplies by 512: "-5b" gives 5 * 512 = 2560 and "-b"
  // gives 10 * 512 = 5120. Lines are counted unless "c" or "b" appears, and an "f" is accepted
  // only as the last letter.
  check({
    {{"-5", "file"}, {true, 5, false, true, false}},
    {{"+5", "file"}, {true, 5, true, true, false}},
    {{"-5"}, {true, 5, false, true, false}},
    {{"-5c", "file"}, {true, 5, false, false, false}},
    {{"-5b", "file"}, {true, 2560, false, false, false}},
    {{"-b", "file"}, {true, 5120, false, false, false}},
    {{"-c", "file"}, {true, 10, false, false, false}},
    {{"-l", "file"}, {true, 10, false, true, false}},
    {{"-5l", "file"}, {true, 5, false, true, false}},
    {{"-5f", "file"}, {true, 5, false, true, true}},
    {{"-f", "file"}, {true, 10, false, true, true}},
    {{"-cf", "file"}, {true, 10, false, false, true}},
    {{"-5lf"}, {true, 5, false, true, true}},
    {{"+5bf"}, {true, 2560, true, false, true}},
    {{"+"}, {true, 10, true, true, false}},
    {{"-", "file"}, {true, 10, false, true, false}},
    {{"-"}, {true, 10, false, true, false}},
    {{"-0", "file"}, {true, 0, false, true, false}},
    {{"+0", "file"}, {true, 0, true, true, false}},
    {{"-007"}, {true, 7, false, true, false}},
    {{"-18446744073709551615"}, {true, UINTMAX_MAX, false, true, false}},
    // After "--" anything is an operand.
    {{"-5", "--", "-x"}, {true, 5, false, true, false}},
    {{"-5", "--"}, {true, 5, false, true, false}},
    {{"-5", "-"}, {true, 5, false, true, false}},
    // Shapes that leave the arguments to the option parser.
    {{"-5", "a", "b"}, declined},
    {{"-5", "-n", "3"}, declined},
    {{"-5", "-v", "file"}, declined},
    {{"-5", "-v"}, declined},
    {{"-5", "--", "a", "b"}, declined},
    {{"-5", "a", "--"}, declined},
    {{"file"}, declined},
    {{"5"}, declined},
    {{""}, declined},
    // Stray or misplaced letters.
    {{"-5fl"}, declined},
    {{"-5x"}, declined},
    {{"-5cc"}, declined},
    {{"-5ff"}, declined},
    {{"-5 "}, declined},
    {{"- 5"}, declined},
    {{"-n5"}, declined},
    {{"--5"}, declined},
    {{"-+5"}, declined},
    {{"-٣"}, declined},
  });
}

TEST_F(OptionsObsolete, NewerPosixTakesPlusAsAFileName)
{
  // From 200112 on, the "+" forms are declined, and so are a lone "-" and a lone "-c", with or
  // without a file. A digit, or another letter as in "-cf", still makes the argument an obsolete
  // count.
  for (char const *version : {"200112", "200809"}) {
    SCOPED_TRACE(version);
    setenv("_POSIX2_VERSION", version, 1);
    check({
      {{"+5", "file"}, declined},
      {{"+"}, declined},
      {{"-"}, declined},
      {{"-", "file"}, declined},
      {{"-c", "file"}, declined},
      {{"-c"}, declined},
      {{"-5", "file"}, {true, 5, false, true, false}},
      {{"-l"}, {true, 10, false, true, false}},
      {{"-f"}, {true, 10, false, true, true}},
      {{"-cf"}, {true, 10, false, false, true}},
      {{"-b"}, {true, 5120, false, false, false}},
    });
  }
}

TEST_F(OptionsObsolete, OlderOrUnreadableVersionKeepsTheOldSyntax)
{
  // 200111 is the last value before the change at 200112. A value with trailing text, such as
  // "200112x", does not count as a version at all, so "+5" is still taken.
  for (char const *version : {"199209", "200111", "", "200112x", "abc"}) {
    SCOPED_TRACE(version);
    setenv("_POSIX2_VERSION", version, 1);
    check({
      {{"+5", "file"}, {true, 5, true, true, false}},
      {{"-c", "file"}, {true, 10, false, false, false}},
    });
  }
}

TEST(OptionsObsoleteDeathTest, CountTooLarge)
{
  set_program_name("rendle");
  struct {
    char const *arg;
    // A regular expression matched against standard error, hence the escaped plus sign in the
    // second case.
    char const *message;
  } const cases[] = {
    {"-99999999999999999999",
     "^rendle: number in '-99999999999999999999' is too large\n$"},
    {"+18446744073709551616c",
     "^rendle: number in '\\+18446744073709551616c' is too large\n$"},
    // The count fits, its byte value does not.
    {"-36028797018963968b",
     "^rendle: number in '-36028797018963968b' is too large\n$"},
    {"-99999999999999999999f", "too large"},
  };
  for (auto const &c : cases) {
    std::string arg = c.arg;
    char prog[] = "rendle";
    char *argv[] = {prog, arg.data(), nullptr};
    // The parser exits on these counts instead of returning, so the call runs in a child process
    // and the loop goes on. For the block case, 36028797018963968 is 2^55, and times 512 that is
    // 2^64, one more than UINTMAX_MAX.
    EXPECT_EXIT(parse_obsolete_option(2, argv), testing::ExitedWithCode(1),
                c.message)
      << c.arg;
  }
}

TEST_F(OptionsObsolete, LargestBlockCountFits)
{
  unsetenv("_POSIX2_VERSION");
  // One block fewer than the count refused above: (2^55 - 1) * 512 = 2^64 - 512, which still fits
  // in 64 bits.
  Result r = parse({"-36028797018963967b"});
  EXPECT_TRUE(r.taken);
  EXPECT_EQ(r.n_units, 36028797018963967ull * 512);
}

}  // namespace
