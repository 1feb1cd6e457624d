// The kernel's pseudo-files, black-box: their size says nothing of what
// they hold (0 for a file of text, a page for a few bytes) and their end
// cannot always be sought, so they are read from their start like a pipe,
// and once followed they stay idle.
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"
#include "model.h"

namespace {

// This process's argument vector, as /proc shows it: a pseudo-file of size
// 0 whose end offset is 0, and whose content does not change.
std::string const own_cmdline = "/proc/" + std::to_string(getpid())
                                + "/cmdline";

struct PseudoFile {
  std::string path;
  char const *kind;
};

// Each kind of lie: a size of 0 and an end probe that fails; a size of 0
// and an end offset of 0; a page's size for a few bytes.
PseudoFile const kPseudoFiles[] = {
  {"/proc/version", "size 0, no end"},
  {own_cmdline, "size 0, end 0"},
  {"/proc/cmdline", "no end"},
  {"/sys/class/net/lo/mtu", "a page"},
  {"/sys/kernel/mm/transparent_hugepage/enabled", "a page"},
};

// What the pseudo-file holds, read to its end; where the machine has no
// such file, false, and the part of the test is listed as skipped.
bool pseudo_file(PseudoFile const &p, std::string *content)
{
  std::ifstream in(p.path, std::ios::binary);
  std::ostringstream s;
  if (in)
    s << in.rdbuf();
  *content = s.str();
  if (content->empty())
    rt::skipped_part("no " + p.path + " (" + p.kind + ") here");
  return !content->empty();
}

TEST(PseudoFiles, LastLinesAndBytes)
{
  RT_SKIP_UNDER_EMULATION(
    "/proc shows the emulator's process, not the test's");
  for (auto const &p : kPseudoFiles) {
    SCOPED_TRACE(p.path);
    std::string content;
    if (!pseudo_file(p, &content))
      continue;
    struct Ask {
      Args args;
      std::string out;
    } const asks[] = {
      {{"-c", "3"}, model::last_bytes(content, 3)},
      {{"-c", "20"}, model::last_bytes(content, 20)},
      {{"-c", "100000"}, content},
      {{"-n", "1"}, model::last_lines(content, 1)},
      {{"-n", "2"}, model::last_lines(content, 2)},
    };
    for (auto const &a : asks) {
      SCOPED_TRACE(a.args[0] + " " + a.args[1]);
      Args args = a.args;
      args.push_back(p.path);
      Result r = rt::run(args);
      EXPECT_EQ(r.out, a.out);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
    }
  }
}

// A pseudo-file's status never changes while its size stays below the read
// position: it is idle, written once, with no header again and no
// "file truncated".
TEST(PseudoFiles, FollowedFileIsIdle)
{
  RT_SKIP_UNDER_EMULATION(
    "/proc shows the emulator's process, not the test's");
  for (auto const &p : kPseudoFiles) {
    SCOPED_TRACE(p.path);
    std::string content;
    if (!pseudo_file(p, &content))
      continue;
    struct Case {
      Args args;
      std::string out;
    } const cases[] = {
      {{"-c", "3", p.path}, model::last_bytes(content, 3)},
      {{"-n", "1", p.path, "g"},
       "==> " + p.path + " <==\n" + model::last_lines(content, 1)
         + "\n==> g <==\ng\n"},
    };
    for (auto const &k : cases) {
      SCOPED_TRACE(k.args.size());
      Args args = {"-f", "-s", "0.01"};
      args.insert(args.end(), k.args.begin(), k.args.end());
      // Dozens of passes: each would have written the file again.
      rt::play({.files = {{"g", "g\n"}},
                .args = args,
                .steps = {{.out = k.out}, {.settle = 0.3}}});
    }
  }
}

}  // namespace
