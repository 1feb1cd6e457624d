// Which descriptors the follow loop reads, black-box: standard input on
// descriptor 0 is followed like any other file, a name that is rotated
// while every descriptor is in use is still followed to its new file, and
// one that still leads to the file open keeps its descriptor.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "follow_harness.h"
#include "follow_scenario.h"
#include "harness.h"
#include "harness_names.h"
#include "hold.h"

namespace {

// `rendle -f < log`: the initial output, then what is appended to the file
// behind descriptor 0, alone or beside another operand.
TEST(FollowDescriptors, StandardInputFromARegularFile)
{
  struct Case {
    char const *what;
    std::vector<std::string> operands;
    std::string initial;
    std::string appended;
  } const cases[] = {
    {"no operand", {}, "a\n", "b\n"},
    {"beside a file",
     {"-", "other"},
     "==> standard input <==\na\n\n==> other <==\no\n",
     "\n==> standard input <==\nb\n"},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::string> args = {"-f"};
    args.insert(args.end(), k.operands.begin(), k.operands.end());
    rt::play({.files = {{"log", "a\n"}, {"other", "o\n"}},
              .args = args,
              .steps = {{.out = k.initial},
                        {.settle = 0.15},  // idle passes before the append
                        {.act = rt::append("log", "b\n"), .out = k.appended}},
              .adjust = [](Invocation &how, TempDir const &dir) {
                how.in = In::File;
                how.input = dir / "log";
              }});
  }
}

// -F with every descriptor in use (0-2, a on 3, b on 4): the re-open of a
// name cannot get one, so the name's own status tells.  A name that leads
// nowhere keeps its open file; one that leads to another file has the old
// one read to its end and closed, and the new one followed from its start.
TEST(FollowDescriptors, RotationWithNoDescriptorToSpare)
{
  RT_SKIP_UNDER_EMULATION(
    "the emulator and its launcher need descriptors of their own");
  std::string const replaced = "has been replaced;  following end of new "
                               "file\n";
  rt::play(
    {.files = {{"a", "a\n"}, {"b", "b\n"}},
     .args = {"-F", "--max-unchanged-stats=1", "a", "b"},
     .steps = {{.out = "==> a <==\na\n\n==> b <==\nb\n"},
               // Removed: what is written to the file still open is read.
               {.act = rt::acts({rt::open_writer("b"), rt::remove_file("b")}),
                .settle = 0.2},  // re-checks that find no name
               {.act = rt::acts(
                  {rt::write_held("b", "kept\n"), rt::close_held("b")}),
                .out = "kept\n"},
               // Created again under the name.
               {.act = rt::write_anew("b", "new b\n"),
                .out = "new b\n",
                .err = "rendle: 'b' " + replaced},
               // Rotated, with a last line for the old file after the rename.
               {.act = rt::acts({rt::rename_file("a", "a.1"),
                                 rt::append("a.1", "last of a.1\n"),
                                 rt::write_anew("a", "new a\n")}),
                .out = "\n==> a <==\nlast of a.1\nnew a\n",
                .err = "rendle: 'a' " + replaced},
               {.act = rt::append("a", "more\n"), .out = "more\n"}},
     .adjust = [](Invocation &how, TempDir const &) {
       how.limits = {{RLIMIT_NOFILE, 5}};
       how.close_others = true;
     }});
}

// -F on a FIFO with every descriptor in use (0-2, the FIFO on 3): each idle
// re-check finds no descriptor for its open, and the name's own status
// shows the file open, so the FIFO keeps its reader.  A writer that holds
// it open and writes at the next re-check's open is read; had the re-check
// taken the name for another file, closing the FIFO would have left that
// writer without a reader, and its line would be lost to SIGPIPE.
TEST(FollowDescriptors, FifoKeptAtTheLimitWhileItsNameLeadsToIt)
{
  RT_SKIP_UNDER_EMULATION("the emulator and its launcher need descriptors of "
                          "their own");
  RT_SKIP_WITH_WHOLE_SECONDS("a FIFO written in the second of its last "
                             "status is read only at its next change");
  TempDir dir;
  std::string const fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Child t = rt::start(rt::at_the_descriptor_limit(dir, "fifo"));
  Reaper reap{t};
  // The first writer, whose end ends the initial output.
  std::thread first([&] {
    int const fd = open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) {
      EXPECT_EQ(write(fd, "one\n", 4), 4);
      close(fd);
    }
  });
  // The second holds the FIFO open from one re-check to the next.
  int writer = -1;
  int third_errno = 0;
  auto opens_fifo = [](pid_t p, rt::Syscall const &call) {
    return rt::opens(p, call, "fifo");
  };
  sighandler_t const old = signal(SIGPIPE, SIG_IGN);
  bool const held = rt::hold_at_each(
    t,
    {{opens_fifo, 2,
      [&] {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        EXPECT_GE(writer, 0) << "no reader at the first re-check";
        EXPECT_EQ(write(writer, "two\n", 4), 4);
      }},
     {opens_fifo, 1,
      [&] {
        if (write(writer, "three\n", 6) != 6)
          third_errno = errno;
      }}},
    20);
  signal(SIGPIPE, old);
  first.join();
  std::string const want = "one\ntwo\nthree\n";
  rt::wait_for(
    t, [&](Child const &c) { return c.out_buf.size() >= want.size(); }, 10);
  if (writer >= 0)
    close(writer);
  Result const r = rt::stop(t, SIGKILL);
  ASSERT_TRUE(held) << "never re-checked the name\nout: " << r.out
                    << "\nerr: " << r.err;
  EXPECT_EQ(third_errno, 0)
    << "the writer found no reader: " << strerror(third_errno);
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
}

}  // namespace
