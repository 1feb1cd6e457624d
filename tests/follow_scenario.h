// follow_scenario.h: the shape that most following tests share, as data.
// Files are written, the program is started on them, and then each step
// is something the writer does and what the run adds to its standard
// output and its standard error after it, each waited for in turn.  At the
// end the run is stopped, or a last step waits for it to end by itself
// (its watched process gone, its output's reader gone); either way both
// streams must be exactly what the steps added, and the end the one the
// scenario says.
#pragma once
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "follow_harness.h"
#include "strace.h"

namespace rt {

// Where a step acts: the scenario's directory, and the run under test.
struct Scene {
  TempDir const &dir;
  Child &run;
  // Descriptors the writer keeps open from one step to the next, by the
  // name it opened, and files kept open for reading; all closed once the
  // run has ended.
  std::map<std::string, int> held = {};
  std::vector<int> kept = {};
};

// How a run that ends by itself ends: with an exit status, or killed by a
// signal.
struct Exit {
  int status = -1;
  int signal = 0;
};
inline Exit exits_with(int status)
{
  return {.status = status};
}
inline Exit dies_of(int signal)
{
  return {.signal = signal};
}

// What the writer does in a step.
using Act = std::function<void(Scene &s)>;

struct Step {
  Act act = nullptr;     // none: the step only waits (the initial output)
  std::string out = {};  // what standard output gains
  std::string err = {};  // what standard error gains
  // Seconds to let the run go on after the act before waiting, for a step
  // whose effect is that nothing comes.
  double settle = 0;
  // Set on the last step alone: after the act the run ends by itself,
  // within kWait, thus, having written what the steps added.
  std::optional<Exit> ends = std::nullopt;
};

struct Scenario {
  // Name and data; a name's directories are made for it.
  std::vector<std::pair<std::string, std::string>> files = {};
  std::vector<std::string> args = {};  // after "-s INTERVAL"
  std::vector<Step> steps = {};
  // The sleep interval, -s, in seconds.
  std::string interval = "0.05";
  // What else the directory holds before the start: a directory, a FIFO.
  std::function<void(TempDir const &dir)> setup = nullptr;
  // The program runs as the unprivileged user of as_unprivileged, in the
  // directory opened to that user.
  bool unprivileged = false;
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
// A and B exchanged in one step, so that neither name is ever missing in
// between.  The FIRST exchange of a test finds whether the system can:
// where it cannot, the test cannot run here.
inline Act exchange(std::string a, std::string b, bool first = false)
{
  return [=](Scene &s) {
    int const r = renameat2(AT_FDCWD, (s.dir / a).c_str(), AT_FDCWD,
                            (s.dir / b).c_str(), RENAME_EXCHANGE);
    if (r != 0 && first)
      RT_CANNOT_RUN("no atomic exchange here: " << strerror(errno));
    ASSERT_EQ(r, 0) << strerror(errno);
  };
}
// Several acts, one after the other, up to the first that fails.
inline Act acts(std::vector<Act> all)
{
  return [=](Scene &s) {
    for (Act const &a : all) {
      a(s);
      if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped())
        return;
    }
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

// The descriptors the writer holds.  NAME opened for writing, appending to
// a regular file; a FIFO once the run holds its other end.
inline Act open_writer(std::string name)
{
  return [=](Scene &s) {
    std::string const path = s.dir / name;
    struct stat st;
    bool const fifo = stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    int const fd = fifo ? open_fifo_writer(path)
                        : open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0) << name << ": " << strerror(errno);
    s.held[name] = fd;
  };
}
// The file NAME is kept open for reading to the end, so that its inode
// number is never given to another.
inline Act hold_open(std::string name)
{
  return [=](Scene &s) {
    int const fd = open((s.dir / name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << name << ": " << strerror(errno);
    s.kept.push_back(fd);
  };
}
inline Act write_held(std::string name, std::string data)
{
  return [=](Scene &s) {
    ASSERT_EQ(s.held.count(name), 1u) << name << " is not held";
    ASSERT_EQ(write(s.held[name], data.data(), data.size()),
              static_cast<ssize_t>(data.size()))
      << strerror(errno);
  };
}
inline Act close_held(std::string name)
{
  return [=](Scene &s) {
    ASSERT_EQ(s.held.count(name), 1u) << name << " is not held";
    close(s.held[name]);
    s.held.erase(name);
  };
}
// DATA typed on the run's terminal (a start with standard input In::Pty),
// without echo.
inline Act type(std::string data)
{
  return [=](Scene &s) {
    quiet_pty(s.run);
    ASSERT_TRUE(feed(s.run, s.run.in, data, kWait));
  };
}
// The process H ends (killed and reaped): a writer, or one watched with
// --pid.
inline Act end_process(Helper &h)
{
  return [&h](Scene &) { end_helper(h); };
}

// The --pid option that watches H.
inline std::string pid_arg(Helper const &h)
{
  return "--pid=" + std::to_string(h.pid);
}

// A start under `strace STRACE_ARGS` (traced_invocation) on the
// scenario's arguments; the test keeps the trace out of the scenario's
// directory, which goes with the run.
inline std::function<void(Invocation &, TempDir const &)>
under_strace(std::vector<std::string> strace_args)
{
  return [=](Invocation &how, TempDir const &) {
    how = traced_invocation(strace_args, how.args, how.cwd);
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
  if (sc.unprivileged) {
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  }
  for (auto const &[name, data] : sc.files) {
    // The directories on the way, made as they are first met.
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1))
      mkdir((dir / name.substr(0, slash)).c_str(), 0755);
    write_file(dir / name, data);
  }
  if (sc.setup) {
    sc.setup(dir);
    if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped())
      return;
  }
  Invocation how = follow_invocation(dir, sc.args);
  how.args[1] = sc.interval;
  how.unprivileged = sc.unprivileged;
  if (sc.adjust)
    sc.adjust(how, dir);
  Child c = start(how);
  Reaper reap{c};
  Scene scene = {dir, c};
  struct Release {
    Scene &s;
    ~Release()
    {
      for (auto const &[name, fd] : s.held)
        close(fd);
      for (int fd : s.kept)
        close(fd);
    }
  } release{scene};
  std::string out;
  std::string err;
  for (size_t i = 0; i < sc.steps.size(); i++) {
    SCOPED_TRACE("step " + std::to_string(i));
    Step const &step = sc.steps[i];
    if (step.act) {
      step.act(scene);
      if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped())
        return;
    }
    out += step.out;
    err += step.err;
    if (step.ends) {
      ASSERT_EQ(i + 1, sc.steps.size()) << "a step after the run's end";
      Result r = wait_exit(c, kWait);
      EXPECT_FALSE(r.timed_out) << "never ended by itself";
      EXPECT_EQ(r.out, out);
      EXPECT_EQ(r.err, err);
      EXPECT_EQ(r.status, step.ends->status);
      EXPECT_EQ(r.signal, step.ends->signal);
      if (result != nullptr)
        *result = r;
      return;
    }
    if (step.settle > 0)
      drain(c, step.settle);
    WAIT_OUT(c, out);
    WAIT_ERR(c, err);
    // What a step lets run for a while must not write more than it said.
    if (step.settle > 0) {
      EXPECT_EQ(c.out_buf, out);
      EXPECT_EQ(c.err_buf, err);
    }
  }
  Result r = stop(c);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  // Still running until it was stopped, which hangs up a terminal first.
  EXPECT_EQ(r.signal, how.in == In::Pty ? SIGHUP : SIGTERM)
    << "ended by itself, status " << r.status;
  if (result != nullptr)
    *result = r;
}

}  // namespace rt
