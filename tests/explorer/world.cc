// world.cc: the simulated system.  Every call of the program costs a
// microsecond of the world's clock and first plays the steps of the script
// that are due; a sleep or a wait moves the clock on.  Nothing real decides
// anything: the only real calls write what the world saw to the ledger.
#include "world.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <unistd.h>

#include "safe-read.h"

namespace explorer {
namespace {

constexpr Nanos kCall = 1000;             // each call takes a microsecond
constexpr uint64_t kCallBudget = 400000;  // a run past this never ends
constexpr Nanos kNever = INT64_MAX;

struct Inode {
  std::string data;
  bool fifo = false;
  bool pseudo = false;
  mode_t mode = 0644;
  Nanos mtime = 0;
  ino_t ino = 0;
  int fifo_writers = 0;
  bool fail_reads = false;
  bool fail_status = false;
  int n_names = 0;
  int n_fds = 0;
};

struct Desc {
  size_t inode;
  off_t offset = 0;
  int flags = 0;
};

enum class Process { running, zombie, dead };

struct World {
  Case const *c = nullptr;
  int out_fd = -1;
  int log_fd = -1;
  bool tracing = false;
  Nanos now = 0;
  uint64_t n_calls = 0;
  size_t next_step = 0;
  std::vector<Inode> inodes;
  std::map<std::string, size_t> names;
  std::map<int, Desc> fds;
  std::map<int, std::string> proc_files;
  std::vector<ino_t> free_inos;
  ino_t next_ino = 100;
  uint64_t out_taken = 0;
  bool reader_gone = false;
  bool interrupted = false;
  Process process = Process::running;
  // The waits ended so far, and the calls since the last one ended: when
  // the racing steps are played.
  int waits_ended = 0;
  int calls_since_wait = 0;
  size_t next_racing = 0;  // the first racing step not played
  // When the change being played was made.
  Nanos change_at = 0;
};

World w;

void log_line(std::string const &line)
{
  std::string const text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t const n = write(w.log_fd, text.data() + done, text.size() - done);
    if (n <= 0)
      return;
    done += static_cast<size_t>(n);
  }
}

void trace(std::string const &what)
{
  if (w.tracing)
    log_line("# t=" + std::to_string(w.now) + " " + what);
}

[[noreturn]] void die_of(int sig)
{
  log_line("end " + std::to_string(w.now));
  log_line("signal " + std::to_string(sig));
  _exit(128 + sig);
}

Nanos grain_of(Mtime_grain g)
{
  switch (g) {
  case Mtime_grain::exact: return 1;
  case Mtime_grain::four_ms: return 4000000;
  case Mtime_grain::second: return 1000000000;
  }
  return 1;
}

// A change of the file's data or status, as coarse as the file system's
// clock.
void touch(Inode &in)
{
  Nanos const g = grain_of(w.c->world.grain);
  // The world starts a little after an epoch, so that whole seconds tick.
  in.mtime = (w.change_at + 1000000000) / g * g;
}

size_t new_inode(bool fifo)
{
  Inode in;
  in.fifo = fifo;
  if (w.c->world.reuse_inodes && !w.free_inos.empty()) {
    auto lowest = std::min_element(w.free_inos.begin(), w.free_inos.end());
    in.ino = *lowest;
    w.free_inos.erase(lowest);
  } else {
    in.ino = w.next_ino++;
  }
  w.inodes.push_back(in);
  touch(w.inodes.back());
  return w.inodes.size() - 1;
}

// An inode that no name and no descriptor holds is freed: its number may
// go to the next file made.
void release_if_unused(size_t i)
{
  Inode &in = w.inodes[i];
  if (in.n_names == 0 && in.n_fds == 0 && in.ino != 0) {
    w.free_inos.push_back(in.ino);
    in.ino = 0;
  }
}

void unname(std::string const &name)
{
  auto it = w.names.find(name);
  if (it == w.names.end())
    return;
  size_t const i = it->second;
  w.names.erase(it);
  w.inodes[i].n_names--;
  release_if_unused(i);
}

void name_inode(std::string const &name, size_t i)
{
  unname(name);
  w.names[name] = i;
  w.inodes[i].n_names++;
}

Inode *named(std::string const &name)
{
  auto it = w.names.find(name);
  return it == w.names.end() ? nullptr : &w.inodes[it->second];
}

void store(Inode &in, uint64_t offset, std::string const &data)
{
  if (in.data.size() < offset + data.size())
    in.data.resize(offset + data.size(), '\0');
  in.data.replace(offset, data.size(), data);
}

void apply(Step const &s)
{
  trace("step: " + describe(s));
  w.change_at = w.now;
  Inode *in = named(s.name);
  switch (s.act) {
  case Act::write:
    // A FIFO's writer killed by SIGPIPE makes no more writes.
    if (in != nullptr && in->fifo && in->fifo_writers == 0)
      break;
    if (in != nullptr) {
      store(*in, s.append || in->fifo ? in->data.size() : s.offset, s.data);
      touch(*in);
    }
    break;
  case Act::truncate:
  case Act::reserve:
    if (in != nullptr && !in->fifo) {
      in->data.resize(s.size, '\0');
      touch(*in);
    }
    break;
  case Act::map_fill:
    if (in != nullptr && !in->fifo) {
      // A mapping stores within the file's size and no further.
      uint64_t const end =
        std::min<uint64_t>(s.offset + s.data.size(), in->data.size());
      if (s.offset < end)
        in->data.replace(s.offset, end - s.offset, s.data, 0, end - s.offset);
      touch(*in);
    }
    break;
  case Act::rename: {
    auto it = w.names.find(s.name);
    if (it != w.names.end()) {
      size_t const i = it->second;
      w.inodes[i].n_names++;
      unname(s.name);
      name_inode(s.name2, i);
      w.inodes[i].n_names--;
    }
    break;
  }
  case Act::unlink: unname(s.name); break;
  case Act::link: {
    auto it = w.names.find(s.name);
    if (it != w.names.end())
      name_inode(s.name2, it->second);
    break;
  }
  case Act::create:
  case Act::make_fifo:
    if (in == nullptr) {
      size_t const i = new_inode(s.act == Act::make_fifo);
      w.inodes[i].mode = s.mode;
      name_inode(s.name, i);
    }
    break;
  case Act::chmod:
    if (in != nullptr) {
      in->mode = s.mode;
      touch(*in);
    }
    break;
  case Act::pseudo_change:
    // What the kernel makes up at each read: its status never moves.
    if (in != nullptr)
      in->data = s.data;
    break;
  case Act::fifo_open:
    // Without a reader its open would wait for one: what it writes comes
    // when the reader does.
    if (in != nullptr)
      in->fifo_writers++;
    break;
  case Act::fifo_close:
    if (in != nullptr && in->fifo_writers > 0)
      in->fifo_writers--;
    break;
  case Act::fail_reads:
    if (in != nullptr)
      in->fail_reads = true;
    break;
  case Act::fail_status:
    if (in != nullptr)
      in->fail_status = true;
    break;
  case Act::heal:
    if (in != nullptr)
      in->fail_reads = in->fail_status = false;
    break;
  case Act::reader_leaves: w.reader_gone = true; break;
  case Act::process_end:
    w.process = s.zombie ? Process::zombie : Process::dead;
    break;
  case Act::interrupt: w.interrupted = true; break;
  }
}

void play_due()
{
  auto const &script = w.c->script;
  while (w.next_step < script.size()
         && (script[w.next_step].racy || script[w.next_step].at <= w.now)) {
    if (!script[w.next_step].racy)
      apply(script[w.next_step]);
    w.next_step++;
  }
}

// The racing steps whose place has come; with AT_WAIT, also those whose
// stretch of running has passed without them.
void play_racing(bool at_wait)
{
  auto const &script = w.c->script;
  for (;;) {
    size_t i = w.next_racing;
    while (i < script.size() && !script[i].racy)
      i++;
    if (i == script.size())
      return;
    Step const &s = script[i];
    bool const due = s.after_wait < w.waits_ended - 1
                     || (s.after_wait == w.waits_ended - 1
                         && (at_wait || w.calls_since_wait >= s.after_calls));
    if (!due)
      return;
    apply(s);
    w.next_racing = i + 1;
  }
}

// A wait is over: the racing steps count their calls from here.
void end_wait()
{
  w.waits_ended++;
  w.calls_since_wait = 0;
}

// Every call costs time.  The writer acts while the program waits, as on
// any machine where the program's passes take microseconds: a step that
// falls due while it runs is played at its next wait.
void boundary(char const *call)
{
  if (++w.n_calls > kCallBudget) {
    log_line("end " + std::to_string(w.now));
    log_line("never-ended");
    _exit(125);
  }
  w.now += kCall;
  trace(call);
  w.calls_since_wait++;
  play_racing(false);
}

Nanos next_step_time()
{
  auto const &script = w.c->script;
  return w.next_step < script.size() ? script[w.next_step].at : kNever;
}

// Moves the clock on to UNTIL, playing the steps on the way; an interrupt
// on the way ends the run.  Returns early, after a step, when READY says
// the wait is over.  A wait with no end and nothing left to come would
// last for ever.
template <typename Ready>
void wait_until(Nanos until, Ready ready)
{
  play_racing(true);
  play_due();
  for (;;) {
    if (w.interrupted)
      die_of(SIGTERM);
    if (ready())
      return;
    Nanos const next = next_step_time();
    if (next > until || next == kNever) {
      if (until == kNever) {
        log_line("end " + std::to_string(w.now));
        log_line("never-ended");
        _exit(125);
      }
      w.now = until;
      return;
    }
    w.now = std::max(w.now, next);
    play_due();
  }
}

struct stat status_of(Inode const &in)
{
  struct stat st {};
  st.st_mode = (in.fifo ? S_IFIFO : S_IFREG) | in.mode;
  st.st_size = in.fifo || in.pseudo ? 0 : static_cast<off_t>(in.data.size());
  st.st_mtim = {static_cast<time_t>(in.mtime / 1000000000),
                static_cast<long>(in.mtime % 1000000000)};
  st.st_ino = in.ino;
  st.st_dev = 1;
  st.st_nlink = static_cast<nlink_t>(in.n_names);
  st.st_blksize = 4096;
  return st;
}

struct stat stdout_status()
{
  struct stat st {};
  switch (w.c->world.out) {
  case Out_kind::file: st.st_mode = S_IFREG | 0644; break;
  case Out_kind::pipe:
  case Out_kind::short_writes: st.st_mode = S_IFIFO | 0600; break;
  case Out_kind::terminal:
  case Out_kind::full: st.st_mode = S_IFCHR | 0620; break;
  case Out_kind::closed: break;
  }
  st.st_dev = 2;
  st.st_ino = 1;
  return st;
}

int w_open(char const *name, int flags)
{
  boundary("open");
  trace(std::string("open ") + name);
  w.now += w.c->world.open_delay;
  int const room = w.c->world.fd_room > 0 ? w.c->world.fd_room : 61;
  int fd = 3;
  while (w.fds.count(fd) != 0 || w.proc_files.count(fd) != 0)
    fd++;
  if (fd >= 3 + room) {
    errno = EMFILE;
    return -1;
  }
  std::string const proc = "/proc/" + std::to_string(kWriterPid) + "/stat";
  if (name == proc) {
    if (w.process == Process::dead) {
      errno = ENOENT;
      return -1;
    }
    char const state = w.process == Process::running ? 'S' : 'Z';
    w.proc_files[fd] = std::to_string(kWriterPid) + " (writer) " + state
                       + " 1 4242 4242 0 -1\n";
    return fd;
  }
  auto it = w.names.find(name);
  if (it == w.names.end()) {
    errno = ENOENT;
    return -1;
  }
  size_t const i = it->second;
  if ((w.inodes[i].mode & 0444) == 0) {
    errno = EACCES;
    return -1;
  }
  // A FIFO opened for reading waits for a writer, unless asked not to.
  if (w.inodes[i].fifo && !(flags & O_NONBLOCK)) {
    Nanos const start = w.now;
    wait_until(kNever, [i] { return w.inodes[i].fifo_writers > 0; });
    end_wait();
    log_line("sleep " + std::to_string(start) + " " + std::to_string(w.now));
  }
  w.fds[fd] = {i, 0, flags};
  w.inodes[i].n_fds++;
  return fd;
}

int w_stat(char const *name, struct stat *st)
{
  boundary("stat");
  Inode *in = named(name);
  if (in == nullptr) {
    errno = ENOENT;
    return -1;
  }
  if (in->fail_status) {
    errno = EIO;
    return -1;
  }
  *st = status_of(*in);
  return 0;
}

int w_fstat(int fd, struct stat *st)
{
  boundary("fstat");
  if (fd == STDOUT_FILENO) {
    if (w.c->world.out == Out_kind::closed) {
      errno = EBADF;
      return -1;
    }
    *st = stdout_status();
    return 0;
  }
  auto it = w.fds.find(fd);
  if (it == w.fds.end()) {
    errno = EBADF;
    return -1;
  }
  Inode const &in = w.inodes[it->second.inode];
  if (in.fail_status) {
    errno = EIO;
    return -1;
  }
  *st = status_of(in);
  return 0;
}

size_t w_read(int fd, void *buf, size_t n)
{
  boundary("read");
  auto proc = w.proc_files.find(fd);
  if (proc != w.proc_files.end()) {
    size_t const got = std::min(n, proc->second.size());
    memcpy(buf, proc->second.data(), got);
    return got;
  }
  auto it = w.fds.find(fd);
  if (it == w.fds.end()) {
    errno = EBADF;
    return SAFE_READ_ERROR;
  }
  Desc &d = it->second;
  size_t const i = d.inode;
  if (w.inodes[i].fail_reads) {
    errno = EIO;
    return SAFE_READ_ERROR;
  }
  if (w.inodes[i].fifo) {
    if (w.inodes[i].data.empty() && w.inodes[i].fifo_writers > 0) {
      if (d.flags & O_NONBLOCK) {
        errno = EAGAIN;
        return SAFE_READ_ERROR;
      }
      Nanos const start = w.now;
      wait_until(kNever, [i] {
        return !w.inodes[i].data.empty() || w.inodes[i].fifo_writers == 0;
      });
      end_wait();
      log_line("sleep " + std::to_string(start) + " " + std::to_string(w.now));
    }
    Inode &in = w.inodes[i];
    size_t const got = std::min(n, in.data.size());
    memcpy(buf, in.data.data(), got);
    in.data.erase(0, got);
    return got;
  }
  Inode const &in = w.inodes[i];
  size_t const at = static_cast<size_t>(d.offset);
  if (at >= in.data.size())
    return 0;
  size_t const got = std::min(n, in.data.size() - at);
  memcpy(buf, in.data.data() + at, got);
  d.offset += static_cast<off_t>(got);
  return got;
}

ssize_t w_pread(int fd, void *buf, size_t n, off_t offset)
{
  boundary("pread");
  auto it = w.fds.find(fd);
  if (it == w.fds.end()) {
    errno = EBADF;
    return -1;
  }
  Inode const &in = w.inodes[it->second.inode];
  if (in.fifo) {
    errno = ESPIPE;
    return -1;
  }
  if (in.fail_reads) {
    errno = EIO;
    return -1;
  }
  size_t const at = static_cast<size_t>(offset);
  if (at >= in.data.size())
    return 0;
  size_t const got = std::min(n, in.data.size() - at);
  memcpy(buf, in.data.data() + at, got);
  return static_cast<ssize_t>(got);
}

// Hands what standard output took to the ledger.
void take(char const *p, size_t n)
{
  size_t done = 0;
  while (done < n) {
    ssize_t const k = write(w.out_fd, p + done, n - done);
    if (k <= 0)
      _exit(124);
    done += static_cast<size_t>(k);
  }
  w.out_taken += n;
}

ssize_t w_write(int fd, void const *buf, size_t n)
{
  boundary("write");
  if (fd != STDOUT_FILENO) {
    errno = EBADF;
    return -1;
  }
  char const *p = static_cast<char const *>(buf);
  World_setup const &ws = w.c->world;
  switch (ws.out) {
  case Out_kind::file:
  case Out_kind::terminal: break;
  case Out_kind::pipe:
    if (w.reader_gone) {
      if (!ws.sigpipe_ignored)
        die_of(SIGPIPE);
      errno = EPIPE;
      return -1;
    }
    break;
  case Out_kind::full:
    if (w.out_taken >= ws.capacity) {
      errno = ENOSPC;
      return -1;
    }
    n = std::min<uint64_t>(n, ws.capacity - w.out_taken);
    break;
  case Out_kind::short_writes:
    n = std::min<uint64_t>(n, std::max<uint64_t>(ws.short_limit, 1));
    break;
  case Out_kind::closed: errno = EBADF; return -1;
  }
  take(p, n);
  return static_cast<ssize_t>(n);
}

off_t w_lseek(int fd, off_t offset, int whence)
{
  boundary("lseek");
  auto it = w.fds.find(fd);
  if (it == w.fds.end()) {
    errno = EBADF;
    return -1;
  }
  Desc &d = it->second;
  Inode const &in = w.inodes[d.inode];
  if (in.fifo) {
    errno = ESPIPE;
    return -1;
  }
  off_t const base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? d.offset
                                          : static_cast<off_t>(in.data.size());
  if (base + offset < 0) {
    errno = EINVAL;
    return -1;
  }
  d.offset = base + offset;
  return d.offset;
}

int w_close(int fd)
{
  boundary("close");
  if (w.proc_files.erase(fd) != 0)
    return 0;
  auto it = w.fds.find(fd);
  if (it == w.fds.end()) {
    // Standard output is not among the files; closing it at the end is
    // closing what the world gave.
    if (fd == STDOUT_FILENO && w.c->world.out != Out_kind::closed)
      return 0;
    errno = EBADF;
    return -1;
  }
  size_t const i = it->second.inode;
  w.fds.erase(it);
  Inode &in = w.inodes[i];
  in.n_fds--;
  if (in.fifo && in.n_fds == 0 && in.fifo_writers > 0) {
    // The FIFO's only reader gone, a writer that goes on writing dies of
    // SIGPIPE at its next write, however soon a reader comes back.
    trace("the FIFO's writer dies of SIGPIPE");
    in.fifo_writers = 0;
  }
  release_if_unused(i);
  return 0;
}

int w_fcntl(int fd, int cmd, int arg)
{
  boundary("fcntl");
  if (fd == STDOUT_FILENO) {
    if (w.c->world.out == Out_kind::closed) {
      errno = EBADF;
      return -1;
    }
    return cmd == F_GETFL ? O_WRONLY : 0;
  }
  auto it = w.fds.find(fd);
  if (it == w.fds.end()) {
    errno = EBADF;
    return -1;
  }
  if (cmd == F_GETFL)
    return it->second.flags;
  if (cmd == F_SETFL) {
    it->second.flags = arg;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

int w_sleep(double seconds)
{
  boundary("sleep");
  Nanos const start = w.now;
  Nanos const length = static_cast<Nanos>(seconds * 1e9);
  wait_until(start + length, [] { return false; });
  end_wait();
  log_line("sleep " + std::to_string(start) + " " + std::to_string(w.now));
  return 0;
}

// Whether the poll of FD would report, and what.
short events_of(struct pollfd const &p)
{
  if (p.fd == STDOUT_FILENO)
    return w.c->world.out == Out_kind::pipe && w.reader_gone ? POLLERR : 0;
  auto it = w.fds.find(p.fd);
  if (it == w.fds.end())
    return POLLNVAL;
  Inode const &in = w.inodes[it->second.inode];
  if (in.fifo)
    return !in.data.empty()       ? short(p.events & POLLIN)
           : in.fifo_writers == 0 ? POLLHUP
                                  : 0;
  return short(p.events & POLLIN);
}

int count_ready(struct pollfd *fds, nfds_t n)
{
  int ready = 0;
  for (nfds_t k = 0; k < n; k++) {
    fds[k].revents = events_of(fds[k]);
    ready += fds[k].revents != 0;
  }
  return ready;
}

int w_timed_poll(struct pollfd *fds, nfds_t n, struct timespec const *timeout)
{
  boundary("poll");
  Nanos const start = w.now;
  Nanos const until = timeout == nullptr
                        ? kNever
                        : start + timeout->tv_sec * Nanos{1000000000}
                            + timeout->tv_nsec;
  wait_until(until, [fds, n] { return count_ready(fds, n) > 0; });
  end_wait();
  int const ready = count_ready(fds, n);
  // A pause of the program: part of the poll schedule.
  log_line("sleep " + std::to_string(start) + " " + std::to_string(w.now));
  return ready;
}

int w_clock(struct timespec *now)
{
  boundary("clock");
  *now = {static_cast<time_t>(w.now / 1000000000),
          static_cast<long>(w.now % 1000000000)};
  return 0;
}

int w_kill(pid_t p, int)
{
  boundary("kill");
  if (p == kWriterPid && w.process != Process::dead)
    return 0;
  errno = ESRCH;
  return -1;
}

pid_t w_reap(pid_t p)
{
  boundary("reap");
  if (p == kWriterPid && w.c->world.writer_is_child
      && w.process == Process::zombie) {
    w.process = Process::dead;
    return p;
  }
  return 0;
}

bool w_raise_fd_limit(size_t)
{
  return true;
}

bool w_is_terminal(int fd)
{
  return fd == STDOUT_FILENO && w.c->world.out == Out_kind::terminal;
}

int w_raise(int sig)
{
  boundary("raise");
  if (sig == SIGPIPE && w.c->world.sigpipe_ignored)
    return 0;
  die_of(sig);
}

System const world = {
  .open = w_open,
  .stat = w_stat,
  .fstat = w_fstat,
  .read = w_read,
  .pread = w_pread,
  .write = w_write,
  .is_terminal = w_is_terminal,
  .lseek = w_lseek,
  .close = w_close,
  .fcntl = w_fcntl,
  .sleep = w_sleep,
  .timed_poll = w_timed_poll,
  .clock = w_clock,
  .kill = w_kill,
  .reap = w_reap,
  .raise = w_raise,
  .raise_fd_limit = w_raise_fd_limit,
};

std::string read_whole(int fd)
{
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0)
    text.append(buf, static_cast<size_t>(n));
  return text;
}

}  // namespace

void enter_world(Case const &c, int out_fd, int log_fd)
{
  w = World{};
  w.c = &c;
  w.out_fd = out_fd;
  w.log_fd = log_fd;
  w.tracing = getenv("RENDLE_EXPLORER_TRACE") != nullptr;
  for (auto const &f : c.world.files) {
    size_t const i = new_inode(f.fifo);
    w.inodes[i].data = f.data;
    w.inodes[i].pseudo = f.pseudo;
    w.inodes[i].mode = f.mode;
    name_inode(f.name, i);
  }
  if (c.world.stdin_kind != World_setup::Stdin::none) {
    bool const fifo = c.world.stdin_kind == World_setup::Stdin::fifo;
    bool const pipe = fifo || c.world.stdin_kind == World_setup::Stdin::pipe;
    size_t const i = new_inode(pipe);
    w.inodes[i].data = c.world.stdin_data;
    if (fifo) {
      w.inodes[i].fifo_writers = 1;
      name_inode(kStdinFifo, i);
    }
    w.fds[STDIN_FILENO] = {i, 0, O_RDONLY};
    w.inodes[i].n_fds++;
  }
  play_due();
}

System const *world_system()
{
  return &world;
}

void read_ledger(int out_fd, int log_fd, int err_fd, Outcome *o)
{
  o->out = read_whole(out_fd);
  o->err = read_whole(err_fd);
  std::string const log = read_whole(log_fd);
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos)
      end = log.size();
    std::string const line = log.substr(at, end - at);
    at = end + 1;
    if (line.rfind("# ", 0) == 0) {
      o->trace += line.substr(2) + "\n";
    } else if (line.rfind("sleep ", 0) == 0) {
      Sleep s;
      s.start = strtoll(line.c_str() + 6, nullptr, 10);
      s.end = strtoll(line.c_str() + line.rfind(' ') + 1, nullptr, 10);
      o->sleeps.push_back(s);
    } else if (line.rfind("signal ", 0) == 0) {
      o->signal = atoi(line.c_str() + 7);
    } else if (line == "never-ended") {
      o->never_ended = true;
    } else if (line.rfind("end ", 0) == 0) {
      o->end = strtoll(line.c_str() + 4, nullptr, 10);
    }
  }
}

}  // namespace explorer
