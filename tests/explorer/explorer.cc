// explorer.cc: one seed's run.  The case is drawn here, the program runs in
// a child process with the simulated world behind the seam (a run may end
// by exit, by a signal the world delivers, or by the budget of calls), and
// the verdict is read from what the world saw from outside.
#include "explorer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "judge.h"
#include "output.h"
#include "progname.h"
#include "run.h"
#include "run_record.h"
#include "system.h"
#include "world.h"
#include "writer.h"

namespace {

// The program from its command line, in this (child) process; never
// returns.
[[noreturn]] void run_program(explorer::Case const &c, int out, int log)
{
  explorer::enter_world(c, out, log);
  // In static storage, as standard output is closed from it at exit.
  static Run run(explorer::world_system());
  set_program_name("rendle");
  // Standard output is closed at exit, as the program does, and the child
  // then ends at once: the handlers that the host registered before the
  // fork do not run, such as a fuzzing engine's, which takes an exit of
  // the code under test for a failure.
  on_exit(
    [](int status, void *) {
      close_stdout();
      _exit(status);
    },
    nullptr);
  std::vector<std::string> args = c.argv;
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  exit(rendle_run(run, static_cast<int>(args.size()), argv.data()));
}

// The path of this test binary, for a command that can be pasted.
std::string self_path()
{
  char buf[PATH_MAX];
  ssize_t const n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "rendle_tests";
}

}  // namespace

Exploration explore_seed(uint64_t seed)
{
  explorer::Case const c = explorer::draw_case(seed);
  fflush(stdout);
  fflush(stderr);
  int const out = memfd_create("explorer-out", 0);
  int const err = memfd_create("explorer-err", 0);
  int const log = memfd_create("explorer-log", 0);
  if (out < 0 || err < 0 || log < 0)
    return {false, "memfd_create: " + std::string(strerror(errno))};
  pid_t const child = fork();
  if (child == 0) {
    dup2(err, STDERR_FILENO);
    run_program(c, out, log);
  }
  int status = 0;
  // A host that takes signals of its own, as a fuzzing engine does with
  // its timers, must not read the outcome before the run has ended.
  if (child > 0)
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
      continue;
  explorer::Outcome o;
  explorer::read_ledger(out, log, err, &o);
  close(out);
  close(err);
  close(log);
  std::string why;
  if (child < 0) {
    why = "fork: " + std::string(strerror(errno)) + "\n";
  } else if (o.signal != 0) {
    o.exited = false;
  } else if (WIFEXITED(status)) {
    o.exited = true;
    o.status = WEXITSTATUS(status);
  } else {
    why = "the run crashed: real signal " + std::to_string(WTERMSIG(status))
          + "\n";
  }
  explorer::Verdict const v = explorer::judge(c, o);
  if (!v.ok)
    why += v.why;
  bool const traced = getenv("RENDLE_EXPLORER_TRACE") != nullptr;
  if (why.empty() && !traced)
    return {true, ""};
  std::string replay = "seed " + std::to_string(seed) + ": "
                       + explorer::command_text(c) + "\n"
                       + explorer::script_text(c);
  std::string sleeps;
  for (auto const &s : o.sleeps)
    sleeps += " " + std::to_string(s.start / 1000) + "-"
              + std::to_string(s.end / 1000);
  replay += "  sleeps (us):" + sleeps + "\n";
  if (traced)
    replay += "the world's calls:\n" + o.trace + "the rules' passes:\n"
              + v.trace;
  replay += why.empty() ? "ok\n" : why;
  replay += "run it alone: RENDLE_EXPLORER_SEED=" + std::to_string(seed)
            + " RENDLE_EXPLORER_TRACE=1 " + self_path()
            + " --gtest_filter=Explorer.OneSeed\n";
  return {why.empty(), replay};
}
