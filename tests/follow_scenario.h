// follow_scenario.h: the shape that most following tests share, as data.
// Files are written, the program is started on them, and then each step
// is something the writer does and what the run adds to its standard
// output and its standard error after it, each waited for in turn.  At the
// end the run is stopped, and both streams must be exactly what the steps
// added.
#pragma once
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "follow_harness.h"

namespace rt {

// Where a step acts: the scenario's directory, and the run under test.
struct Scene {
  TempDir const &dir;
  Child &run;
};

// What the writer does in a step.
using Act = std::function<void(Scene &s)>;

struct Step {
  Act act = nullptr;     // none: the step only waits (the initial output)
  std::string out = {};  // what standard output gains
  std::string err = {};  // what standard error gains
  // Seconds to let the run go on after the act before waiting, for a step
  // whose effect is that nothing comes.
  double settle = 0;
};

struct Scenario {
  std::vector<std::pair<std::string, std::string>> files;  // name, data
  std::vector<std::string> args;                           // after "-s 0.05"
  std::vector<Step> steps;
  // What else the directory holds before the start: a directory, a FIFO.
  std::function<void(TempDir const &dir)> setup = nullptr;
  // Any change to how the program is started: its input, limits,
  // descriptors.
  std::function<void(Invocation &how, TempDir const &dir)> adjust = nullptr;
};

// The writer's acts.
inline Act append(std::string name, std::string data)
{
  return [=](Scene &s) { append_file(s.dir / name, data); };
}
inline Act write_anew(std::string name, std::string data)
{
  return [=](Scene &s) { write_file(s.dir / name, data); };
}
inline Act rename_file(std::string from, std::string to)
{
  return [=](Scene &s) {
    ASSERT_EQ(rename((s.dir / from).c_str(), (s.dir / to).c_str()), 0);
  };
}
inline Act truncate_file(std::string name, off_t size)
{
  return
    [=](Scene &s) { ASSERT_EQ(truncate((s.dir / name).c_str(), size), 0); };
}
inline Act remove_file(std::string name)
{
  return [=](Scene &s) { ASSERT_EQ(unlink((s.dir / name).c_str()), 0); };
}
// Several acts, one after the other.
inline Act acts(std::vector<Act> all)
{
  return [=](Scene &s) {
    for (Act const &a : all)
      a(s);
  };
}
// ACT done while the run is stopped, so that no poll comes between its
// parts.
inline Act stopped(Act act)
{
  return [=](Scene &s) {
    ASSERT_EQ(kill(s.run.pid, SIGSTOP), 0);
    act(s);
    ASSERT_EQ(kill(s.run.pid, SIGCONT), 0);
  };
}

// A start with standard input a pipe that holds INPUT.
inline std::function<void(Invocation &, TempDir const &)>
piped_input(std::string input)
{
  return [=](Invocation &how, TempDir const &) {
    how.in = In::Data;
    how.input = input;
  };
}

// Plays SC in a fresh directory; the run's result, for what a test checks
// beyond the two streams, goes to RESULT when it is given.
inline void play(Scenario const &sc, Result *result = nullptr)
{
  TempDir dir;
  for (auto const &[name, data] : sc.files)
    write_file(dir / name, data);
  if (sc.setup) {
    sc.setup(dir);
    if (testing::Test::HasFatalFailure())
      return;
  }
  Invocation how = follow_invocation(dir, sc.args);
  if (sc.adjust)
    sc.adjust(how, dir);
  Child c = start(how);
  Reaper reap{c};
  Scene scene = {dir, c};
  std::string out;
  std::string err;
  for (size_t i = 0; i < sc.steps.size(); i++) {
    SCOPED_TRACE("step " + std::to_string(i));
    Step const &step = sc.steps[i];
    if (step.act) {
      step.act(scene);
      if (testing::Test::HasFatalFailure())
        return;
    }
    if (step.settle > 0)
      drain(c, step.settle);
    out += step.out;
    err += step.err;
    WAIT_OUT(c, out);
    WAIT_ERR(c, err);
    // What a step lets run for a while must not write more than it said.
    if (step.settle > 0) {
      EXPECT_EQ(c.out_buf, out);
    }
  }
  Result r = stop(c);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  if (result != nullptr)
    *result = r;
}

}  // namespace rt
