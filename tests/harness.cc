#include "harness.h"

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <libintl.h>
#include <poll.h>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace rt {

namespace {

// Steady, so that setting the system's clock moves no deadline; only differences between two calls
// mean anything.
double now()
{
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Builds the whole environment of the child: apart from the sanitizer options, nothing of the test
// process's own environment reaches it.
std::vector<std::string> environment(Invocation const &how)
{
  // The first entry of a name is the one the program sees, so a default is
  // left out where the test gives its own.
  auto given = [&](std::string const &name) {
    // The comparison takes in the equals sign, so an entry "LC_ALLX=1" does not count as giving
    // LC_ALL.
    for (auto const &e : how.env)
      if (e.compare(0, name.size() + 1, name + "=") == 0)
        return true;
    return false;
  };
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin"};
  if (!given("LC_ALL"))
    env.push_back("LC_ALL=C");
  // Sanitizer builds run the program under the same options.
  for (char const *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (char const *v = getenv(name); v != nullptr && !given(name))
      env.push_back(std::string(name) + "=" + v);
  env.insert(env.end(), how.env.begin(), how.env.end());
  return env;
}

namespace {

// For the child between fork and exec. _exit leaves alone the stdio buffers and exit handlers
// copied from the test process, which exit would run a second time.
[[noreturn]] void child_fail(char const *what)
{
  dprintf(2, "harness: %s: %s\n", what, strerror(errno));
  _exit(127);
}

// In the test process, where it cannot go on: says why before it ends.
[[noreturn]] void harness_abort(char const *what)
{
  fprintf(stderr, "harness: %s: %s\n", what, strerror(errno));
  abort();
}

// Puts a descriptor at a standard number. The copy that dup2 makes is without the close-on-exec
// flag, so a pipe end made with that flag still reaches the program.
void move_fd(int from, int to)
{
  if (from == to)
    return;
  if (dup2(from, to) < 0)
    child_fail("dup2");
  close(from);
}

// Appends the reason of every skip to the file RENDLE_SKIP_LOG names, which
// CTest prints once all tests have run: its console shows no test output
// but that of failures.
void add_to_skip_log(std::string const &test, std::string_view reason)
{
  char const *log = getenv("RENDLE_SKIP_LOG");
  if (log == nullptr || *log == '\0')
    return;
  std::string line = test + ": ";
  // Keeps the log at one line per skip: only the reason's first line is taken, or all of it when
  // it has no newline.
  line.append(reason.substr(0, reason.find('\n')));
  line += '\n';
  // One write, so that tests running side by side do not mix their lines.
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  if (write(fd, line.data(), line.size()) < 0) {
    // The reason is in the test's own output too.
  }
  close(fd);
}

// Logs skips that the framework itself reports; those of a part of a test never show up as such a
// result, and skipped_part logs them itself.
struct SkipLog : testing::EmptyTestEventListener {
  // Noted at the start: while a result is reported, the framework holds the
  // lock that asking for the current test takes.
  std::string test;
  void OnTestStart(testing::TestInfo const &t) override
  {
    test = std::string(t.test_suite_name()) + "." + t.name();
  }
  void OnTestPartResult(testing::TestPartResult const &r) override
  {
    if (r.skipped())
      add_to_skip_log(test, r.message());
  }
};

// The variable exists for its initializer, which runs before main. The framework takes ownership
// of the listener, so nothing here deletes it.
bool const skip_log_installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new SkipLog);
  return true;
}();

// As the program does at start, but with no catalogues behind the domain.
bool const catalogues_unbound = [] {
  textdomain(PACKAGE);
  bindtextdomain(PACKAGE, TEST_NO_CATALOGUES);
  return true;
}();

// The harness writes input to children that may exit without reading it:
// such a write must fail with EPIPE, not end the test by the signal.
bool const sigpipe_ignored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

}  // namespace

namespace {

void log_skipped_part(std::string const &reason)
{
  fprintf(stderr, "(part skipped: %s)\n", reason.c_str());
  testing::TestInfo const *t =
    testing::UnitTest::GetInstance()->current_test_info();
  add_to_skip_log(t == nullptr
                    ? std::string("?")
                    : std::string(t->test_suite_name()) + "." + t->name(),
                  "part skipped: " + reason);
}

}  // namespace

void skipped_part(std::string const &reason)
{
  if (in_ci()) {
    ADD_FAILURE() << "part skipped: " << reason << " (CI runs every check)";
    return;
  }
  log_skipped_part(reason);
}

void part_not_as_this_user(std::string const &reason)
{
  log_skipped_part("not as this user: " + reason);
}

bool in_ci()
{
  char const *ci = getenv("CI");
  return ci != nullptr && *ci != '\0';
}

bool emulated()
{
  return RENDLE_EMULATED;
}

namespace {

// The ids mean something only when found is true: the defaults are root's own, so dropping to them
// would drop nothing.
struct User {
  bool found = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The user to drop to from root, looked up once: after a fork only
// async-signal-safe calls are made.
User const &unprivileged_user()
{
  static User const user = [] {
    User u;
    if (passwd const *pw = getpwnam("nobody");
        pw != nullptr && pw->pw_uid != 0)
      u = {true, pw->pw_uid, pw->pw_gid};
    return u;
  }();
  return user;
}

// In a child: becomes the unprivileged user when this process is root.
bool drop_privileges(User const &u)
{
  if (geteuid() != 0)
    return true;
  // The groups go first and the user id last, because a process that has given up root may no
  // longer change its groups. The final check makes sure that the change took effect.
  return u.found && setgroups(0, nullptr) == 0
         && setresgid(u.gid, u.gid, u.gid) == 0
         && setresuid(u.uid, u.uid, u.uid) == 0 && geteuid() == u.uid;
}

}  // namespace

namespace {

// The emulator's launcher, the program and the target's root, copied into
// a directory open to every user, for the runs as the unprivileged user,
// who may not reach the build tree. Made once per test process and removed
// as it exits (not by its forked children).
struct LauncherCopy {
  std::string dir;
  std::string path;
  pid_t owner = -1;
  ~LauncherCopy()
  {
    if (owner != getpid())
      return;
    std::string const cmd = "rm -rf " + shell_quote(dir);
    if (system(cmd.c_str()) != 0) {
      // Nothing more to do at exit.
    }
  }
};

LauncherCopy const &launcher_copy()
{
  static LauncherCopy copy;
  if (!copy.path.empty())
    return copy;
  char const *base = getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp")
                    + "/rendle-launcher-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr)
    harness_abort(("mkdtemp " + dir).c_str());
  copy.dir = dir;
  copy.owner = getpid();
  std::string cmd = "cp " + shell_quote(RENDLE_LAUNCHER_COPY) + " "
                    + shell_quote(dir + "/rendle") + " && cp "
                    + shell_quote(RENDLE_PROGRAM_FILE) + " "
                    + shell_quote(dir + "/program");
  if (*RENDLE_TARGET_ROOT != '\0')
    cmd += " && cp -a " + shell_quote(RENDLE_TARGET_ROOT) + " "
           + shell_quote(dir + "/root");
  cmd += " && chmod -R a+rX " + shell_quote(dir) + " && chmod a+x "
         + shell_quote(dir + "/rendle") + " " + shell_quote(dir + "/program");
  if (system(cmd.c_str()) != 0) {
    fprintf(stderr, "harness: cannot copy the launcher and the program: %s\n",
            cmd.c_str());
    abort();
  }
  copy.path = dir + "/rendle";
  return copy;
}

}  // namespace

// Whether a test of file permissions can mean anything here: it needs a process that is not root,
// or a user that root can drop to.
bool modes_can_bind(std::string const &what)
{
  if (geteuid() != 0 || unprivileged_user().found)
    return true;
  skipped_part(what
               + ": root ignores file modes, and there is no user "
                 "\"nobody\" to run as (install the package base-passwd)");
  return false;
}

// Runs fn in a forked child, so what it changes in memory is lost, and returns the low eight bits
// of its result. 255 is kept for failure: an fn that returns -1 exits with 255, and the caller
// gets -1, just as when the fork or the drop failed.
int as_unprivileged(std::function<int()> const &fn)
{
  User const &u = unprivileged_user();
  // Empties the buffers before they are copied, so that a flush inside fn cannot write the
  // parent's pending output a second time.
  fflush(nullptr);
  pid_t const p = fork();
  if (p < 0)
    return -1;
  if (p == 0) {
    if (!drop_privileges(u))
      _exit(255);
    _exit(fn() & 0xff);
  }
  int status;
  while (waitpid(p, &status, 0) < 0)
    if (errno != EINTR)
      return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255)
    return -1;
  return WEXITSTATUS(status);
}

namespace {

// The pipes and the pseudo-terminal that a run is wired to, both ends of
// each, made before the fork; -1 where the run has none.
struct Wiring {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int in[2] = {-1, -1};
  int master = -1;
  std::string slave_name;
};

Wiring make_wiring(Invocation const &how)
{
  Wiring w;
  if (pipe2(w.err, O_CLOEXEC) != 0)
    harness_abort("pipe2");
  if (how.out == Out::Capture && pipe2(w.out, O_CLOEXEC) != 0)
    harness_abort("pipe2");
  if ((how.in == In::Data || how.in == In::Pipe)
      && pipe2(w.in, O_CLOEXEC) != 0)
    harness_abort("pipe2");
  if (how.in == In::Pty) {
    w.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (w.master < 0 || grantpt(w.master) != 0 || unlockpt(w.master) != 0)
      harness_abort("a pseudo-terminal");
    w.slave_name = ptsname(w.master);
  }
  return w;
}

// In the child: opens PATH with FLAGS as descriptor TO.
void open_as(char const *path, int flags, int to)
{
  int const fd = open(path, flags, 0644);
  if (fd < 0)
    child_fail(path);
  move_fd(fd, to);
}

// In the child: descriptor 0 as `how.in` says.
void wire_input(Invocation const &how, Wiring const &w)
{
  switch (how.in) {
  case In::Null: open_as("/dev/null", O_RDONLY, 0); break;
  case In::Data:
  case In::Pipe: move_fd(w.in[0], 0); break;
  case In::File:
    open_as(how.input.c_str(), O_RDONLY, 0);
    if (lseek(0, how.input_offset, SEEK_SET) < 0)
      child_fail("lseek");
    break;
  case In::Pty: open_as(w.slave_name.c_str(), O_RDWR, 0); break;
  case In::Closed: close(0); break;
  case In::Descriptor:
    if (how.input_fd != 0 && dup2(how.input_fd, 0) < 0)
      child_fail("dup2");
    break;
  }
}

// In the child: descriptor 1 as `how.out` says.
void wire_output(Invocation const &how, Wiring const &w)
{
  switch (how.out) {
  case Out::Capture: move_fd(w.out[1], 1); break;
  case Out::Full: open_as("/dev/full", O_WRONLY, 1); break;
  case Out::Closed: close(1); break;
  case Out::File:
    open_as(how.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 1);
    break;
  case Out::BrokenPipe: {
    int ends[2];
    if (pipe(ends) != 0)
      child_fail("pipe");
    close(ends[0]);
    move_fd(ends[1], 1);
    break;
  }
  }
}

// In the child: the signal disposition, directory, limits, descriptors and
// user that the run asks for, once its standard descriptors are set.
void set_up_process(Invocation const &how)
{
  if (how.sigpipe != Sigpipe::Inherit)
    signal(SIGPIPE, how.sigpipe == Sigpipe::Ignore ? SIG_IGN : SIG_DFL);
  if (!how.cwd.empty() && chdir(how.cwd.c_str()) != 0)
    child_fail("chdir");
  for (auto const &[resource, value] : how.limits) {
    rlimit const l = {value, value};
    if (setrlimit(static_cast<decltype(RLIMIT_AS)>(resource), &l) != 0)
      child_fail("setrlimit");
  }
  if (how.close_others && close_range(3, ~0U, 0) != 0)
    child_fail("close_range");
  if (how.close_err)
    close(2);
  if (how.unprivileged && !drop_privileges(unprivileged_user()))
    child_fail("dropping privileges");
  if (how.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
    child_fail("ptrace");
}

// What the child executes: the program itself, the shell of `how.shell`,
// or the first command of `how.wrapper`, and the arguments it gets.
struct Command {
  std::string path;
  bool search_path = false;
  std::vector<std::string> args;
};

Command command_of(Invocation const &how)
{
  Command cmd;
  if (!how.shell.empty()) {
    cmd.path = "/bin/sh";
    cmd.args = {"sh", "-c", how.shell, RENDLE_BIN};
  } else if (!how.wrapper.empty()) {
    cmd.path = how.wrapper[0];
    cmd.search_path = true;
    cmd.args = how.wrapper;
    cmd.args.push_back(RENDLE_BIN);
  } else {
    cmd.path = RENDLE_BIN;
    cmd.args = {how.argv0};
  }
  cmd.args.insert(cmd.args.end(), how.args.begin(), how.args.end());
  return cmd;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
  std::vector<char *> p;
  for (auto &s : strings)
    p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// In the child: everything from the fork to the exec.
[[noreturn]] void run_child(Invocation const &how, Wiring const &w,
                            Command &cmd, std::vector<std::string> &env,
                            int exec_fd)
{
  std::vector<char *> const argv = pointers(cmd.args);
  std::vector<char *> const envp = pointers(env);
  if (how.in == In::Pty)
    setsid();
  if (how.own_group)
    setpgid(0, 0);
  // Standard error first, so that a failure below can still be told.
  move_fd(w.err[1], 2);
  wire_input(how, w);
  wire_output(how, w);
  set_up_process(how);
  if (exec_fd >= 0)
    fexecve(exec_fd, argv.data(), envp.data());
  else if (cmd.search_path)
    execvpe(cmd.path.c_str(), argv.data(), envp.data());
  else
    execve(cmd.path.c_str(), argv.data(), envp.data());
  child_fail("execve");
}

// Writes all of DATA to FD, which is closed after; the child may exit
// without reading it.
void write_all_and_close(int fd, std::string const &data)
{
  size_t off = 0;
  while (off < data.size()) {
    ssize_t const n = write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      break;
    off += static_cast<size_t>(n);
  }
  close(fd);
}

// In the parent, after the fork: the child's ends closed, the test's ends
// kept in C, and the input of In::Data written.
void keep_parent_ends(Child &c, Invocation const &how, Wiring const &w)
{
  close(w.err[1]);
  c.err = w.err[0];
  if (w.out[1] >= 0) {
    close(w.out[1]);
    c.out = w.out[0];
  }
  if (w.in[0] >= 0) {
    close(w.in[0]);
    c.in = w.in[1];
  }
  if (how.in == In::Data) {
    // Inputs in tests are small enough for the pipe, or the child reads
    // them as they come.
    write_all_and_close(c.in, how.input);
    c.in = -1;
  }
  if (w.master >= 0)
    c.in = w.master;
  for (int fd : {c.out, c.err})
    if (fd >= 0)
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

Child start(Invocation const &how)
{
  Wiring const w = make_wiring(how);
  Command cmd = command_of(how);
  std::vector<std::string> env = environment(how);
  if (emulated() && how.shell.empty() && how.wrapper.empty())
    env.push_back("RENDLE_EMULATED_ARGV0=" + how.argv0);
  unprivileged_user();  // looked up before the fork
  // Opened here, so that the program runs whatever the user may reach; the
  // emulator's launcher is a script, which must be run by its path, so
  // under emulation it runs from copies that the user may reach.
  int exec_fd = -1;
  if (how.unprivileged && emulated())
    cmd.path = launcher_copy().path;
  else if (how.unprivileged
           && (exec_fd = open(cmd.path.c_str(), O_RDONLY | O_CLOEXEC)) < 0)
    harness_abort(("open " + cmd.path).c_str());
  pid_t const p = fork();
  if (p < 0)
    harness_abort("fork");
  if (p == 0)
    run_child(how, w, cmd, env, exec_fd);
  if (how.own_group)
    setpgid(p, p);
  if (exec_fd >= 0)
    close(exec_fd);
  Child c;
  c.pid = p;
  c.group = how.own_group;
  keep_parent_ends(c, how, w);
  return c;
}

namespace {

// One poll over the child's output pipes; false when both are closed.
bool pump(Child &c, double wait_seconds)
{
  pollfd fds[2];
  // The open pipes are packed at the front of the arrays; which and bufs lead from a poll entry
  // back to its descriptor and buffer.
  int n = 0;
  int *which[2];
  std::string *bufs[2];
  if (c.out >= 0) {
    fds[n] = {c.out, POLLIN, 0};
    which[n] = &c.out;
    bufs[n++] = &c.out_buf;
  }
  if (c.err >= 0) {
    fds[n] = {c.err, POLLIN, 0};
    which[n] = &c.err;
    bufs[n++] = &c.err_buf;
  }
  // Sleeping in place of the poll keeps a caller that loops until a deadline from spinning.
  if (n == 0) {
    sleep_for(wait_seconds);
    return false;
  }
  // One millisecond is added because the conversion cuts off fractions: 0.0004 seconds would
  // become 0 and not wait at all, but gives 1. A wait of 0 stays a mere look.
  int const ms = wait_seconds <= 0 ? 0
                                   : static_cast<int>(wait_seconds * 1000) + 1;
  if (poll(fds, static_cast<nfds_t>(n), ms) <= 0)
    return true;
  for (int i = 0; i < n; i++) {
    if (fds[i].revents == 0)
      continue;
    char buf[65536];
    for (;;) {
      ssize_t r = read(*which[i], buf, sizeof buf);
      if (r > 0) {
        bufs[i]->append(buf, static_cast<size_t>(r));
        continue;
      }
      // At the end of file or on a real error the pipe is closed and marked -1, so later calls
      // leave it out; EAGAIN and EINTR only end this round.
      if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(*which[i]);
        *which[i] = -1;
      }
      break;
    }
  }
  return true;
}

// Reaps the child if it has exited. The rest of a group is killed first,
// while its number cannot have gone to another process.
bool reaped(Child &c, int *status)
{
  if (c.group) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(c.pid), &info,
               WEXITED | WNOHANG | WNOWAIT)
          != 0
        || info.si_pid == 0)
      return false;
    kill(-c.pid, SIGKILL);
  }
  return waitpid(c.pid, status, WNOHANG) == c.pid;
}

Result reap(Child &c, double deadline)
{
  Result r;
  int status = 0;
  bool exited = false;
  for (;;) {
    // Once both pipes are at their end, only the exit is awaited.
    if (c.out >= 0 || c.err >= 0)
      pump(c, 0.02);
    else
      sleep_for(0.001);
    if (!exited)
      exited = reaped(c, &status);
    if (exited && c.out < 0 && c.err < 0)
      break;
    if (exited) {
      // Grandchildren are not ours to wait for: drain what is left.
      pump(c, 0.05);
      pump(c, 0);
      break;
    }
    if (now() > deadline) {
      kill(c.group ? -c.pid : c.pid, SIGKILL);
      waitpid(c.pid, &status, 0);
      exited = true;
      r.timed_out = true;
      pump(c, 0);
      break;
    }
  }
  for (int *fd : {&c.out, &c.err, &c.in})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  r.out = std::move(c.out_buf);
  r.err = std::move(c.err_buf);
  if (WIFEXITED(status))
    r.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    r.signal = WTERMSIG(status);
  c.pid = -1;
  return r;
}

}  // namespace

// Asks done before reading anything, so a condition that already holds succeeds even with a
// timeout of 0.
bool wait_for(Child &c, std::function<bool(Child const &)> const &done,
              double timeout)
{
  double const deadline = now() + timeout;
  for (;;) {
    if (done(c))
      return true;
    double const left = deadline - now();
    if (left <= 0)
      return false;
    // Slices of at most 50 ms let done watch something other than output, such as a file. Closed
    // pipes do not end the wait early for the same reason.
    if (!pump(c, left < 0.05 ? left : 0.05) && done(c))
      return true;
  }
}

// Searches everything collected in out_buf, so text that came before the call satisfies it at
// once.
bool wait_out(Child &c, std::string const &needle, double timeout)
{
  return wait_for(
    c,
    [&](Child const &k) {
      return k.out_buf.find(needle) != std::string::npos;
    },
    timeout);
}

bool wait_err(Child &c, std::string const &needle, double timeout)
{
  return wait_for(
    c,
    [&](Child const &k) {
      return k.err_buf.find(needle) != std::string::npos;
    },
    timeout);
}

// Takes the full time even when the pipes close early, so a test can use it to show that nothing
// more arrives.
void drain(Child &c, double seconds)
{
  double const deadline = now() + seconds;
  while (now() < deadline)
    pump(c, deadline - now());
}

Result stop(Child &c, int sig)
{
  if (c.in >= 0) {
    close(c.in);
    c.in = -1;
  }
  kill(c.group ? -c.pid : c.pid, sig);
  return reap(c, now() + 10);
}

Result wait_exit(Child &c, double timeout)
{
  return reap(c, now() + timeout);
}

Helper::~Helper()
{
  end_helper(*this);
}

void end_helper(Helper &h)
{
  // Guards against the -1 of a failed fork, and makes a second call, such as the destructor's
  // after an explicit one, do nothing.
  if (h.pid > 0) {
    kill(h.pid, SIGKILL);
    waitpid(h.pid, nullptr, 0);
  }
  h.pid = -1;
}

Result run(Invocation const &how)
{
  Child c = start(how);
  return reap(c, now() + how.timeout);
}

Result run(std::vector<std::string> args)
{
  Invocation s;
  s.args = std::move(args);
  return run(s);
}

TempDir::TempDir()
{
  char const *base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp")
                     + "/rendle-test-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr)
    harness_abort(("mkdtemp " + tmpl).c_str());
  path = tmpl;
}

TempDir::~TempDir()
{
  // Tests may take permissions away; give them back so that removal works.
  std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '"
                    + path + "'";
  if (system(cmd.c_str()) != 0) {
    // Nothing more to do in a destructor.
  }
}

std::string TempDir::operator/(std::string const &name) const
{
  return path + "/" + name;
}

static void put_file(std::string const &path, std::string const &data,
                     int flags)
{
  // A failure fails the test, whose scratch directories are then removed
  // as it ends.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | flags, 0644);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << path << ": " << strerror(errno);
    return;
  }
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = write(fd, data.data() + off, data.size() - off);
    if (n <= 0) {
      ADD_FAILURE() << "cannot write " << path << ": "
                    << (n < 0 ? strerror(errno) : "nothing written");
      break;
    }
    off += static_cast<size_t>(n);
  }
  close(fd);
}

void write_file(std::string const &path, std::string const &data)
{
  put_file(path, data, O_TRUNC);
}

void append_file(std::string const &path, std::string const &data)
{
  put_file(path, data, O_APPEND);
}

// A file that cannot be opened reads as empty, so a caller cannot tell it from an empty one.
std::string read_file(std::string const &path)
{
  std::string data;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return data;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0)
    data.append(buf, static_cast<size_t>(n));
  close(fd);
  return data;
}

// Both ends are included: 8 to 10 with prefix "a" gives the lines a8, a9 and a10. It is empty when
// first is above last.
std::string numbered_lines(int first, int last, std::string const &prefix)
{
  std::string s;
  for (int i = first; i <= last; i++)
    s += prefix + std::to_string(i) + "\n";
  return s;
}

namespace {

bool build_locale(std::string const &dir, std::string const &name,
                  std::string const &input, std::string const &charmap)
{
  // In the byte order of the C library that reads them: the target's, on
  // a build for another machine.
  char const *const order = std::endian::native == std::endian::big
                              ? "--big-endian"
                              : "--little-endian";
  std::string cmd = "localedef --no-archive " + std::string(order) + " -i '"
                    + input + "' -f '" + charmap + "' '" + dir + "/" + name
                    + "' >/dev/null 2>&1";
  int rc = system(cmd.c_str());
  // localedef exits 1 for mere warnings but still writes the locale.
  std::string check = dir + "/" + name + "/LC_CTYPE";
  return (rc == 0 || (WIFEXITED(rc) && WEXITSTATUS(rc) == 1))
         && access(check.c_str(), R_OK) == 0;
}

}  // namespace

// Returns the directory that holds the locale, or an empty string when it could not be built.
// Later calls find the finished locale and take no lock.
std::string shared_locale(std::string const &name, std::string const &input,
                          std::string const &charmap)
{
  std::string const dir = TEST_LOCALES;
  std::string const path = dir + "/" + name;
  auto built = [&] { return access((path + "/LC_CTYPE").c_str(), R_OK) == 0; };
  if (built())
    return dir;
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    return "";
  // Tests side by side wait for the one that builds, and the locale
  // appears whole, by a rename, or not at all.
  int const lock =
    open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0)
    return "";
  while (flock(lock, LOCK_EX) != 0)
    if (errno != EINTR) {
      close(lock);
      return "";
    }
  // Asked again under the lock, since another test may have built the locale while this one
  // waited.
  if (!built()) {
    // Scratch lies in the same directory as the goal, so the rename stays within one file system
    // and is atomic; a failed build or rename shows in the last check.
    std::string const scratch = dir + "/.building-" + std::to_string(getpid())
                                + "-" + name;
    if (mkdir(scratch.c_str(), 0755) == 0) {
      if (build_locale(scratch, name, input, charmap))
        rename((scratch + "/" + name).c_str(), path.c_str());
      std::string const cmd = "rm -rf " + shell_quote(scratch);
      if (system(cmd.c_str()) != 0) {
        // Left for the next run's clean start.
      }
    }
  }
  // Closing releases the lock. The lock file stays, because removing it would let two tests hold
  // locks on different files of one name.
  close(lock);
  return built() ? dir : "";
}

// A final newline adds no empty line, so "a" and "b" result with or without one at the end; an
// empty line in the middle is kept.
std::vector<std::string> split_lines(std::string const &text)
{
  std::vector<std::string> lines;
  for (size_t p = 0; p < text.size();) {
    size_t nl = text.find('\n', p);
    if (nl == std::string::npos)
      nl = text.size();
    lines.push_back(text.substr(p, nl - p));
    p = nl + 1;
  }
  return lines;
}

// Opening without blocking fails with ENXIO while the FIFO has no reader, so it is tried 500
// times, 10 ms apart, for about 5 seconds. A blocking open would hang if the program never came.
// The result is set back to blocking writes.
int open_fifo_writer(std::string const &path)
{
  for (int i = 0; i < 500; i++) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO)
      return -1;
    sleep_for(0.01);
  }
  return -1;
}

// Single quotes keep all else literal, so only a quote needs care: it closes the string, adds an
// escaped quote and opens it again, and it's becomes 'it'\''s'.
std::string shell_quote(std::string const &word)
{
  std::string q = "'";
  for (char c : word)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string sys(int errnum)
{
  return strerror(errnum);
}

void sleep_for(double seconds)
{
  if (seconds > 0)
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Redirects descriptor 2 itself, so output past stdio is caught too. The pipe is read only after
// fn returns, so fn must write no more than a pipe holds, or it blocks.
std::string captured_stderr(std::function<void()> const &fn)
{
  fflush(stderr);
  int p[2];
  if (pipe(p) != 0)
    return "(no pipe)";
  int saved = dup(2);
  dup2(p[1], 2);
  close(p[1]);
  fn();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string out;
  char buf[4096];
  // Reading stops when the pipe is empty, even if a process that fn started still holds its
  // writing end.
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0)
    out.append(buf, static_cast<size_t>(n));
  close(p[0]);
  return out;
}

// Meant for a non-blocking fd: whenever it is full, the child's output is drained, so a child
// stuck on its own full output can go on to read. With a blocking fd the write itself would wait,
// and the timeout would not apply.
bool feed(Child &c, int fd, std::string const &data, double timeout)
{
  size_t off = 0;
  for (int i = 0; off < data.size(); i++) {
    ssize_t const n = write(fd, data.data() + off, data.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      return false;
    // Each turn that writes nothing drains for about a millisecond, so a timeout of 5 allows some
    // 5000 turns.
    if (i > timeout * 1000)
      return false;
    drain(c, 0.001);
  }
  return true;
}

// For a child started on a terminal, where c.in is the master side. Without echo, what the test
// types does not come back to be read there, and non-blocking writes suit feed.
void quiet_pty(Child &c)
{
  termios t;
  tcgetattr(c.in, &t);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(c.in, TCSANOW, &t);
  fcntl(c.in, F_SETFL, fcntl(c.in, F_GETFL) | O_NONBLOCK);
}

}  // namespace rt
