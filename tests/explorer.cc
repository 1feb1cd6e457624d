// explorer.cc: a deterministic in-memory system behind the seam, a seeded
// writer that acts on it at call boundaries, and the check of a whole run
// of the follow loop against what was written.
//
// Each case runs in a child process, so that a run that ends the program
// (a fatal diagnostic) or never ends (a budget of system calls) is judged
// like any other.  Every byte the writer adds has a number; the system
// notes which the program read, and the check accounts for each one: read
// exactly once and written out in order, or lost in one of the windows of
// polling, each a named predicate below in the manual's words.
#include "explorer.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "follow.h"
#include "operand.h"
#include "operand_record.h"
#include "progname.h"
#include "safe-read.h"
#include "settings.h"
#include "system.h"

namespace {

constexpr pid_t kWriterPid = 4242;
constexpr int64_t kCallNs = 1000;        // each call takes a microsecond
constexpr uint64_t kCallBudget = 50000;  // a run past this never ends

struct Inode {
  std::string data;
  std::vector<uint64_t> ids;  // per byte, its number among those written
  bool fifo = false;
  bool size_lies = false;  // a pseudo-file: its status says 0 bytes
  bool readable = true;
  int64_t mtime = 0;
  int64_t last_change = 0;       // of the data or the status
  std::vector<int64_t> changes;  // when each change came
  std::vector<int64_t> polls;    // when the program took its status
  int fifo_writers = 0;
  bool opened = false;  // ever, by the program
  // The numbers of the bytes the program read last at each offset.
  std::vector<uint64_t> shown;
  // When a comparison of the last bytes shown found the same letters where
  // other bytes had been written.
  int64_t blind_rewrite = -1;
  int n_open = 0;  // descriptors of the program on it now
  // When the program closed its last descriptor on it, and whether a
  // pause, or a whole interval, had come since its last change then.
  int64_t let_go = -1;
  bool let_go_after_pause = false;
};

struct Byte {
  size_t inode;
  int64_t written;
  int64_t truncated = -1;  // when a truncation took it away
  // Written below where a read under way stood when the file was emptied.
  bool behind_the_reader = false;
  int n_read = 0;
  uint64_t first_read_seq = 0;
};

struct Desc {
  size_t inode;
  off_t offset = 0;
  int flags = 0;
  std::string name;  // the operand it was opened for
  // Left past the end by a truncation, until the program seeks.
  bool past_a_truncation = false;
  // A read is under way: from a poll, or a read of a whole buffer, to a
  // read that comes short.
  bool mid_copy = false;
};

enum class Writer_state { alive, zombie, dead };

// What is followed: a log, a FIFO operand read as data comes (no --pid:
// the run is interrupted once the writer is done), or a piped standard
// input whose writer comes late.
enum class Family { log, fifo, fifo_stdin };

struct Sim {
  std::mt19937_64 rng;
  Family family = Family::log;
  std::vector<Inode> inodes;
  std::map<std::string, size_t> names;
  std::map<int, Desc> fds;
  int fd_limit = 64;
  bool stdout_is_pipe = false;
  int64_t now = 1000000000;
  uint64_t n_calls = 0;
  uint64_t read_seq = 0;
  std::vector<std::pair<int64_t, int64_t>> pauses;  // start, end
  double interval = 0.05;
  std::vector<Byte> bytes;
  std::string delivered;  // what the program read, in order
  // Whose operand each read's bytes were: the header they belong under.
  std::vector<std::pair<std::string, size_t>> chunks;
  // A second operand, "other", that the writer appends to now and then.
  bool two_operands = false;
  size_t other = 0;
  bool fd_limited = false;
  uintmax_t max_unchanged = 5;
  std::vector<std::vector<uint64_t>> rereads;  // per inode: read_seq
  // The writer.
  Writer_state writer = Writer_state::alive;
  std::string writer_name = "writer";
  bool zombie_shows_x = false;
  bool writer_is_child = false;
  size_t target = 0;      // the inode it writes to
  int switch_after = -1;  // steps left before it opens the new log
  size_t pending_target = 0;
  int steps_left = 0;
  int n_generations = 0;
  bool poll_fails = false;
  bool poll_fault_planned = false;
  int64_t fault_at = -1;
  int64_t last_read_at = 0;
  bool fifo_end_seen = false;
  bool interrupt_when_done = false;
  bool initial_pass = true;
  // Truncations and rewrites of a file while the program had it open.
  int n_truncations = 0;
  // The run ended by the failing poll, as it must: nothing unread counts.
  bool ended_by_the_fault = false;
  int pauses_after_the_writer = 0;
  bool trace = getenv("RENDLE_EXPLORER_TRACE") != nullptr;
  bool in_writer = false;
  std::string log;  // the steps, for the replay
  std::string settings_text;
  double act_probability = 0.3;
};

Sim *sim;
int verdict_fd = -1;

void finish(bool returned);

// A number below N, N small.
size_t roll(size_t n)
{
  return static_cast<size_t>(sim->rng() % n);
}

void note(std::string const &step)
{
  sim->log += "  t=" + std::to_string((sim->now - 1000000000) / 1000) + "us "
              + step + "\n";
}

void touch_inode(Inode &in)
{
  // A pseudo-file's size says nothing: any change of it may look like a
  // truncation.
  if (in.size_lies && in.n_open > 0)
    sim->n_truncations++;
  in.mtime = sim->now;
  in.last_change = sim->now;
  in.changes.push_back(sim->now);
}

// Appends N new bytes of the writer's stream to inode I: numbered lines,
// cut wherever N ends.
void append_bytes(size_t i, size_t n)
{
  Inode &in = sim->inodes[i];
  off_t behind = -1;
  for (auto const &d : sim->fds)
    if (d.second.inode == i && d.second.past_a_truncation)
      behind = std::max(behind, d.second.offset);
  for (size_t k = 0; k < n; k++) {
    uint64_t const id = sim->bytes.size();
    // Lines of 16 bytes of letters that depend on the byte's number alone.
    uint64_t h = (id + 1) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    char const c =
      id % 16 == 15 ? '\n' : static_cast<char>('a' + static_cast<int>(h % 26));
    in.data.push_back(c);
    in.ids.push_back(id);
    sim->bytes.push_back({i, sim->now});
    sim->bytes.back().behind_the_reader = static_cast<off_t>(in.data.size())
                                          <= behind;
  }
  touch_inode(in);
}

void truncate_inode(size_t i, size_t size)
{
  Inode &in = sim->inodes[i];
  if (in.n_open > 0)
    sim->n_truncations++;
  for (size_t k = size; k < in.ids.size(); k++)
    sim->bytes[in.ids[k]].truncated = sim->now;
  in.data.resize(std::min(size, in.data.size()));
  in.ids.resize(in.data.size());
  touch_inode(in);
  for (auto &d : sim->fds)
    if (d.second.inode == i && (d.second.mid_copy || sim->initial_pass)
        && d.second.offset > static_cast<off_t>(size))
      d.second.past_a_truncation = true;
}

size_t new_inode(bool fifo = false)
{
  sim->inodes.emplace_back();
  sim->inodes.back().fifo = fifo;
  sim->rereads.emplace_back();
  touch_inode(sim->inodes.back());
  return sim->inodes.size() - 1;
}

void end_writer()
{
  for (auto &in : sim->inodes)
    in.fifo_writers = 0;
  // What it made unreadable it gives back.
  for (auto &in : sim->inodes)
    if (!in.readable) {
      in.readable = true;
      touch_inode(in);
    }
  int const how = static_cast<int>(roll(3));
  // With no descriptor to spare, /proc cannot be read: a zombie would
  // look alive for ever.
  sim->writer = how == 0 || sim->fd_limited ? Writer_state::dead
                                            : Writer_state::zombie;
  if (sim->writer == Writer_state::zombie && roll(2) == 0)
    sim->writer_name = "a) R (b";
  sim->zombie_shows_x = roll(2) == 0;
  note(std::string("writer ends: ")
       + (sim->writer == Writer_state::dead ? "dead"
          : sim->zombie_shows_x             ? "not reaped (X)"
                                            : "zombie (Z)")
       + ", named " + sim->writer_name);
}

// One step of the writer's script.
void writer_step()
{
  if (sim->writer != Writer_state::alive || sim->in_writer)
    return;
  sim->in_writer = true;
  sim->now += kCallNs;
  if (sim->steps_left-- <= 0) {
    end_writer();
    sim->in_writer = false;
    return;
  }
  if (sim->switch_after > 0 && --sim->switch_after == 0) {
    sim->target = sim->pending_target;
    note("writer reopens log");
  }
  if (sim->family == Family::fifo_stdin) {
    Inode &fifo = sim->inodes[0];
    // The writer comes late: once the program has found the FIFO's end.
    if (!sim->fifo_end_seen) {
      sim->steps_left++;
      sim->in_writer = false;
      return;
    }
    if (fifo.fifo_writers == 0) {
      fifo.fifo_writers = 1;
      note("a writer opens the FIFO");
    }
    size_t const n = 1 + roll(40);
    append_bytes(0, n);
    note("writes " + std::to_string(n) + " bytes to the FIFO");
    sim->in_writer = false;
    return;
  }
  if (sim->family == Family::fifo) {
    Inode &fifo = sim->inodes[0];
    uint64_t const what = roll(10);
    if (fifo.fifo_writers == 0 || what < 6) {
      if (fifo.fifo_writers == 0)
        note("a writer opens the FIFO");
      fifo.fifo_writers = 1;
      size_t const n = 1 + roll(what < 2 ? 3000 : 40);
      append_bytes(0, n);
      note("writes " + std::to_string(n) + " bytes to the FIFO");
    } else if (what < 8) {
      fifo.fifo_writers = 0;
      note("the writer closes the FIFO");
    } else if (sim->poll_fault_planned && !sim->poll_fails) {
      sim->poll_fails = true;
      sim->fault_at = sim->last_read_at;
      note("standard output's poll fails from now on (EBADF)");
    }
    sim->in_writer = false;
    return;
  }
  if (sim->two_operands && roll(6) == 0) {
    size_t const n = 1 + roll(100);
    append_bytes(sim->other, n);
    note("appends " + std::to_string(n) + " bytes to other");
    sim->in_writer = false;
    return;
  }
  size_t const t = sim->target;
  Inode &in = sim->inodes[t];
  // What has no size to cut is only written to.
  uint64_t const what =
    in.fifo || in.size_lies ? (roll(3) == 0 ? 87 : roll(45)) : roll(100);
  if (what < 45) {
    size_t const sizes[] = {1, 7, 16, 48, 1024, 3000};
    size_t const n = sizes[roll(6)] + roll(3);
    append_bytes(t, n);
    note("appends " + std::to_string(n) + " bytes");
  } else if (what < 55) {
    // A rewrite: shorter, the same size, or longer.
    size_t const old = in.data.size();
    size_t const kinds[] = {old / 2, old, old + 20 + roll(2000)};
    size_t const n = kinds[roll(3)];
    truncate_inode(t, 0);
    append_bytes(t, n == 0 ? 1 : n);
    note("rewrites to " + std::to_string(n == 0 ? 1 : n) + " bytes (was "
         + std::to_string(old) + ")");
  } else if (what < 62) {
    truncate_inode(t, 0);
    note("copy-and-truncate");
    if (roll(2) == 0) {
      size_t const n = in.data.size() + 1 + roll(3000);
      append_bytes(t, n);
      note("  and writes " + std::to_string(n) + " bytes");
    }
  } else if (what < 66) {
    size_t const n = in.data.size() / 2;
    truncate_inode(t, n);
    note("truncates to " + std::to_string(n) + " bytes");
  } else if (what < 76 && sim->n_generations < 6) {
    auto it = sim->names.find("log");
    if (it != sim->names.end()) {
      std::string const old_name = "log."
                                   + std::to_string(++sim->n_generations);
      size_t const old = it->second;
      sim->names.erase(it);
      sim->names[old_name] = old;
      size_t const fresh = new_inode();
      sim->names["log"] = fresh;
      // The writer goes on with the old file for a while (it has not been
      // told yet), or reopens at once.
      sim->pending_target = fresh;
      sim->switch_after = static_cast<int>(roll(8));
      if (sim->switch_after == 0)
        sim->target = fresh;
      note("renames log to " + old_name
           + ", creates log; writer switches after "
           + std::to_string(sim->switch_after) + " steps");
    }
  } else if (what < 80) {
    auto it = sim->names.find("log");
    if (it != sim->names.end()) {
      sim->names.erase(it);
      note("removes log");
    } else {
      size_t const fresh = new_inode();
      sim->names["log"] = fresh;
      sim->target = fresh;
      sim->switch_after = -1;
      note("creates log again");
    }
  } else if (what < 86 && sim->names.count("log") != 0) {
    Inode &named = sim->inodes[sim->names["log"]];
    named.readable = !named.readable;
    touch_inode(named);
    note(named.readable ? "makes log readable" : "makes log unreadable");
  } else if (what < 88) {
    touch_inode(in);
    note("touches log");
  } else if (what < 89 && sim->names.count("log.1") != 0) {
    sim->names["log"] = sim->names["log.1"];
    note("replaces log by a link to log.1");
  } else if (what < 90 && sim->n_generations < 6) {
    size_t const fifo = new_inode(true);
    sim->inodes[fifo].fifo_writers = 1;
    sim->names["log"] = fifo;
    sim->target = fifo;
    sim->switch_after = -1;
    note("replaces log by a FIFO, and writes to it");
  } else if (what < 93 && sim->poll_fault_planned && !sim->poll_fails) {
    sim->poll_fails = true;
    sim->fault_at = sim->last_read_at;
    note("standard output's poll fails from now on (EBADF)");
  } else {
    note("idles");
  }
  sim->in_writer = false;
}

// Every call into the system is a boundary where the writer may act.
void boundary()
{
  if (++sim->n_calls > kCallBudget) {
    note("the run has not ended after " + std::to_string(kCallBudget)
         + " system calls");
    finish(false);
  }
  sim->now += kCallNs;
  if (static_cast<double>(roll(1000)) < sim->act_probability * 1000)
    writer_step();
}

struct stat status_of(Inode const &in, size_t index)
{
  struct stat st {};
  st.st_mode = (in.fifo ? S_IFIFO : S_IFREG) | (in.readable ? 0644 : 0200);
  st.st_size = in.fifo || in.size_lies ? 0
                                       : static_cast<off_t>(in.data.size());
  st.st_mtim = {static_cast<time_t>(in.mtime / 1000000000),
                static_cast<long>(in.mtime % 1000000000)};
  st.st_ino = static_cast<ino_t>(index + 100);
  st.st_dev = 1;
  st.st_nlink = 1;
  return st;
}

// The descriptors that the program holds on /proc files.
std::map<int, std::string> proc_files;

int sim_open(char const *name, int flags)
{
  boundary();
  if (sim->trace)
    note("open(" + std::string(name) + ")");
  int fd = 3;
  while (sim->fds.count(fd) != 0 || proc_files.count(fd) != 0)
    fd++;
  if (fd >= sim->fd_limit) {
    errno = EMFILE;
    return -1;
  }
  std::string const proc = "/proc/" + std::to_string(kWriterPid) + "/stat";
  if (name == proc) {
    if (sim->writer == Writer_state::dead) {
      errno = ENOENT;
      return -1;
    }
    char state = sim->writer == Writer_state::alive ? 'S'
                 : sim->zombie_shows_x              ? 'X'
                                                    : 'Z';
    proc_files[fd] = std::to_string(kWriterPid) + " (" + sim->writer_name
                     + ") " + state + " 1 4242 4242 0 -1\n";
    return fd;
  }
  auto it = sim->names.find(name);
  if (it == sim->names.end()) {
    errno = ENOENT;
    return -1;
  }
  Inode &in = sim->inodes[it->second];
  if (!in.readable) {
    errno = EACCES;
    return -1;
  }
  in.opened = true;
  in.n_open++;
  sim->fds[fd] = {it->second, 0, flags, name};
  return fd;
}

int sim_stat(char const *name, struct stat *st)
{
  boundary();
  auto it = sim->names.find(name);
  if (it == sim->names.end()) {
    errno = ENOENT;
    return -1;
  }
  *st = status_of(sim->inodes[it->second], it->second);
  return 0;
}

int sim_fstat(int fd, struct stat *st)
{
  boundary();
  if (sim->trace && fd > 2 && sim->fds.count(fd))
    note("fstat(" + std::to_string(fd) + ") size "
         + std::to_string(sim->inodes[sim->fds[fd].inode].data.size()));
  if (fd == 1 || fd == 2) {
    *st = {};
    st->st_mode = fd == 1 && sim->stdout_is_pipe ? S_IFIFO | 0600
                                                 : S_IFREG | 0644;
    return 0;
  }
  auto it = sim->fds.find(fd);
  if (it == sim->fds.end()) {
    errno = EBADF;
    return -1;
  }
  sim->inodes[it->second.inode].polls.push_back(sim->now);
  // A poll starts a read of what it finds.
  it->second.mid_copy = true;
  *st = status_of(sim->inodes[it->second.inode], it->second.inode);
  return 0;
}

// The bytes at OFFSET of inode I, read by the program: each is noted.
size_t deliver(size_t i, off_t offset, char *buf, size_t n,
               std::string const &operand)
{
  Inode &in = sim->inodes[i];
  size_t const at = static_cast<size_t>(offset);
  if (at >= in.data.size())
    return 0;
  size_t const got = std::min(n, in.data.size() - at);
  memcpy(buf, in.data.data() + at, got);
  sim->last_read_at = sim->now;
  if (!in.fifo && in.shown.size() < at + got)
    in.shown.resize(at + got, UINT64_MAX);
  for (size_t k = 0; k < got; k++) {
    if (!in.fifo)
      in.shown[at + k] = in.ids[at + k];
    Byte &b = sim->bytes[in.ids[at + k]];
    if (b.n_read++ == 0)
      b.first_read_seq = ++sim->read_seq;
  }
  sim->delivered.append(buf, got);
  if (got > 0)
    sim->chunks.push_back({operand, got});
  return got;
}

size_t sim_read(int fd, void *buf, size_t n)
{
  boundary();
  if (sim->trace)
    note("read(" + std::to_string(fd) + ", " + std::to_string(n) + ") at "
         + std::to_string(sim->fds.count(fd) ? sim->fds[fd].offset : -1));
  if (proc_files.count(fd) != 0) {
    std::string const &text = proc_files[fd];
    size_t const got = std::min(n, text.size());
    memcpy(buf, text.data(), got);
    return got;
  }
  auto it = sim->fds.find(fd);
  if (it == sim->fds.end()) {
    errno = EBADF;
    return SAFE_READ_ERROR;
  }
  Desc &d = it->second;
  Inode &in = sim->inodes[d.inode];
  if (in.fifo) {
    // A blocking read waits for the writer: it acts until it writes or
    // goes.
    while (in.data.empty() && in.fifo_writers > 0 && !(d.flags & O_NONBLOCK)
           && sim->writer == Writer_state::alive)
      writer_step();
    if (in.data.empty()) {
      if (in.fifo_writers > 0) {
        errno = EAGAIN;
        return SAFE_READ_ERROR;
      }
      sim->fifo_end_seen = true;
      return 0;
    }
    size_t const got =
      deliver(d.inode, 0, static_cast<char *>(buf), n, d.name);
    in.data.erase(0, got);
    in.ids.erase(in.ids.begin(), in.ids.begin() + static_cast<long>(got));
    return got;
  }
  size_t const got =
    deliver(d.inode, d.offset, static_cast<char *>(buf), n, d.name);
  d.offset += static_cast<off_t>(got);
  d.mid_copy = got > 0;
  return got;
}

ssize_t sim_pread(int fd, void *buf, size_t n, off_t offset)
{
  boundary();
  auto it = sim->fds.find(fd);
  if (it == sim->fds.end()) {
    errno = EBADF;
    return -1;
  }
  Inode &in = sim->inodes[it->second.inode];
  size_t const at = static_cast<size_t>(offset);
  if (at >= in.data.size())
    return 0;
  size_t const got = std::min(n, in.data.size() - at);
  memcpy(buf, in.data.data() + at, got);
  bool other_bytes = false;
  for (size_t k = 0; k < got && at + k < in.shown.size(); k++)
    other_bytes = other_bytes || in.shown[at + k] != in.ids[at + k];
  if (other_bytes && got == n)
    in.blind_rewrite = sim->now;
  return static_cast<ssize_t>(got);
}

ssize_t sim_write(int fd, void const *buf, size_t n)
{
  return write(fd, buf, n);
}

off_t sim_lseek(int fd, off_t offset, int whence)
{
  boundary();
  if (sim->trace)
    note("lseek(" + std::to_string(fd) + ", " + std::to_string(offset) + ", "
         + std::to_string(whence) + ")");
  auto it = sim->fds.find(fd);
  if (it == sim->fds.end()) {
    errno = EBADF;
    return -1;
  }
  Desc &d = it->second;
  Inode const &in = sim->inodes[d.inode];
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
  if (whence == SEEK_SET)
    d.past_a_truncation = false;
  // A file read from its start again: what it held may come out again.
  if (whence == SEEK_SET && offset == 0)
    sim->rereads[d.inode].push_back(sim->read_seq);
  return d.offset;
}

// Whether a change of IN came between FROM and TO.
bool changed_between(Inode const &in, int64_t from, int64_t to)
{
  for (int64_t c : in.changes)
    if (c >= from && c <= to)
      return true;
  return false;
}

// Whether IN had stayed unchanged across a pause, or a whole interval, as
// a poll of it before AT saw it.
bool unchanged_across_a_pause(Inode const &in, int64_t at)
{
  int64_t const interval = static_cast<int64_t>(sim->interval * 1e9);
  for (int64_t poll : in.polls) {
    if (poll > at)
      break;
    if (!changed_between(in, poll - interval, poll))
      return true;
    for (auto const &p : sim->pauses)
      if (p.second <= poll && !changed_between(in, p.first, poll)
          && p.first >= poll - 10 * interval)
        return true;
  }
  return false;
}

// How many polls of IN in a row, up to AT, found it unchanged.
uintmax_t unchanged_polls(Inode const &in, int64_t at)
{
  int64_t changed = 0;
  for (int64_t c : in.changes)
    if (c <= at)
      changed = std::max(changed, c);
  uintmax_t n = 0;
  for (int64_t poll : in.polls)
    n += poll >= changed && poll <= at;
  // The first of them saw the change itself.
  return n == 0 ? 0 : n - 1;
}

int sim_close(int fd)
{
  // What the writer does from here on comes after the program's last look.
  int64_t const entry = sim->now;
  boundary();
  if (sim->trace)
    note("close(" + std::to_string(fd) + ")");
  if (proc_files.erase(fd) != 0)
    return 0;
  auto it = sim->fds.find(fd);
  if (it == sim->fds.end()) {
    errno = EBADF;
    return -1;
  }
  Inode &in = sim->inodes[it->second.inode];
  sim->fds.erase(it);
  if (--in.n_open == 0) {
    // The program decided at one of its last two looks at the file (the
    // poll, then the status taken by the drain that reads it to its end);
    // what comes with the close is the writer's own.
    in.let_go = entry;
    in.let_go_after_pause = false;
    for (size_t k = in.polls.size(); k > 0 && k + 2 > in.polls.size(); k--) {
      int64_t const at = in.polls[k - 1];
      // Across a sleep; or, for a limit above 0, for its polls in a row.
      if (unchanged_across_a_pause(in, at)
          || (sim->max_unchanged > 0
              && unchanged_polls(in, at) > sim->max_unchanged)) {
        in.let_go_after_pause = true;
        break;
      }
    }
  }
  return 0;
}

int sim_fcntl(int fd, int cmd, int arg)
{
  boundary();
  auto it = sim->fds.find(fd);
  if (it == sim->fds.end()) {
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

// A pause: the writer may act several times meanwhile.
void pass_time(int64_t ns)
{
  // Without --pid the run ends on a signal from outside: once the writer
  // is done and the program has paused a few times since.
  if (sim->interrupt_when_done && sim->writer != Writer_state::alive
      && ++sim->pauses_after_the_writer > 3) {
    note("the run is interrupted");
    sim->fault_at = sim->now;
    finish(true);
  }
  int64_t const start = sim->now;
  for (uint64_t k = roll(3); k > 0; k--)
    writer_step();
  sim->now = std::max(sim->now, start + ns);
  sim->pauses.push_back({start, sim->now});
}

int sim_sleep(double seconds)
{
  boundary();
  pass_time(static_cast<int64_t>(seconds * 1e9));
  return 0;
}

int sim_timed_poll(struct pollfd *fds, nfds_t n,
                   struct timespec const *timeout)
{
  boundary();
  if (sim->poll_fails) {
    errno = EBADF;
    return -1;
  }
  if (timeout == nullptr) {
    for (nfds_t k = 0; k < n; k++)
      fds[k].revents = fds[k].events & POLLIN;
    return 1;
  }
  pass_time(timeout->tv_sec * 1000000000 + timeout->tv_nsec);
  return 0;
}

int sim_clock(struct timespec *t)
{
  *t = {static_cast<time_t>(sim->now / 1000000000),
        static_cast<long>(sim->now % 1000000000)};
  return 0;
}

int sim_kill(pid_t p, int sig)
{
  boundary();
  if (sim->trace)
    note("kill: writer "
         + std::string(sim->writer == Writer_state::dead ? "dead" : "there"));
  (void)sig;
  if (p == kWriterPid && sim->writer != Writer_state::dead)
    return 0;
  errno = ESRCH;
  return -1;
}

pid_t sim_reap(pid_t p)
{
  boundary();
  if (p == kWriterPid && sim->writer_is_child
      && sim->writer == Writer_state::zombie) {
    sim->writer = Writer_state::dead;
    return p;
  }
  return 0;
}

bool sim_raise_fd_limit(size_t)
{
  return true;
}

bool sim_is_terminal(int)
{
  return false;
}

System const simulated = {
  .open = sim_open,
  .stat = sim_stat,
  .fstat = sim_fstat,
  .read = sim_read,
  .pread = sim_pread,
  .write = sim_write,
  .is_terminal = sim_is_terminal,
  .lseek = sim_lseek,
  .close = sim_close,
  .fcntl = sim_fcntl,
  .sleep = sim_sleep,
  .timed_poll = sim_timed_poll,
  .clock = sim_clock,
  .kill = sim_kill,
  .reap = sim_reap,
  .raise = raise,
  .raise_fd_limit = sim_raise_fd_limit,
};

// --- The model -------------------------------------------------------------
// Each byte the writer added is accounted for: read once, or lost in one
// of these windows, in the manual's words.

// "Data written to a log between the last poll and a copy-and-truncate
// rotation is lost": the byte was taken away by a truncation or a rewrite
// before the program read it.
bool lost_to_a_truncation(Byte const &b)
{
  return b.truncated >= 0;
}

// "Rotations faster than the check of the name skip whole generations":
// the program never opened the file the byte went to.
bool in_a_skipped_generation(Byte const &b)
{
  return !sim->inodes[b.inode].opened;
}

// "A renamed file is let go once it has stayed unchanged across a sleep,
// or, with --max-unchanged-stats=N above 0, for N+1 polls in a row, which
// come one after the other while other files are being written; what its
// writer adds to it after that is lost."
bool added_after_let_go(Byte const &b)
{
  Inode const &in = sim->inodes[b.inode];
  return in.let_go >= 0 && in.let_go_after_pause && b.written >= in.let_go
         && in.n_open == 0;
}

// "A log emptied while a read of it is under way (the initial output, or
// from the poll that saw it change to the end of that read), and written
// again past the point the read had reached, loses what was written below
// that point."
bool written_behind_the_reader(Byte const &b)
{
  return b.behind_the_reader;
}

// "A file whose status is the same as at the last poll is idle, whatever
// its size says, so a pseudo-file is written once": what a pseudo-file
// gained before the status that the program took last, with no change
// after it, is not shown.
bool in_a_pseudo_file_seen_idle(Byte const &b)
{
  Inode const &in = sim->inodes[b.inode];
  return in.size_lies && !in.polls.empty() && b.written <= in.polls.back()
         && in.last_change <= in.polls.back();
}

// "A rewrite that leaves the last bytes shown as they were cannot be told
// from an append": the comparison found the same letters where other
// bytes had been written since.
bool in_a_rewrite_that_kept_the_last_bytes(Byte const &b)
{
  return sim->inodes[b.inode].blind_rewrite >= b.written;
}

// The program's own end: what comes after a failure that ends the run, or
// after the writer's end, is no one's to show.
bool after_the_end(Byte const &b)
{
  return sim->ended_by_the_fault
         || (sim->fault_at >= 0 && b.written >= sim->fault_at);
}

// "A file cut to a smaller size that keeps its first part has that part
// written again", and a file readable again is written whole: the byte
// came out again after its file was read from its start.
bool shown_again_after_a_reread(Byte const &b)
{
  for (uint64_t seq : sim->rereads[b.inode])
    if (seq >= b.first_read_seq)
      return true;
  return false;
}

std::string read_all(int fd)
{
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0)
    text.append(buf, static_cast<size_t>(n));
  return text;
}

int out_fd = -1;
int err_fd = -1;

// The data of OUT without its header lines; a byte that came under
// another operand's header than its own is told in WHY.  Data holds no
// "==> ", so a header is never mistaken.
std::string under_headers(std::string const &out, std::string *why)
{
  std::string data;
  std::vector<std::string> owner;  // per byte of data
  std::string current;
  size_t at = 0;
  bool first = true;
  while (at < out.size()) {
    size_t const next = out.find("==> ", at);
    size_t end = next == std::string::npos ? out.size() : next;
    // A header after the first comes after an empty line.
    if (next != std::string::npos && !first && end > at
        && out[end - 1] == '\n')
      end--;
    data.append(out, at, end - at);
    owner.insert(owner.end(), end - at, current);
    if (next == std::string::npos)
      break;
    size_t const close = out.find(" <==\n", next);
    if (close == std::string::npos) {
      *why += "a header without its end\n";
      break;
    }
    current = out.substr(next + 4, close - next - 4);
    at = close + 5;
    first = false;
  }
  size_t k = 0;
  for (auto const &chunk : sim->chunks)
    for (size_t j = 0; j < chunk.second; j++, k++)
      if (k < owner.size() && owner[k] != chunk.first) {
        *why += "byte " + std::to_string(k) + " of " + chunk.first
                + " came under the header of '" + owner[k] + "'\n";
        return data;
      }
  return data;
}

// The whole run against the model; "" when it holds.
std::string judge(bool returned)
{
  fflush(stdout);
  fflush(stderr);
  std::string const out = read_all(out_fd);
  std::string const err = read_all(err_fd);
  std::string why;
  if (sim->n_calls > kCallBudget)
    why += sim->poll_fails ? "a failing poll was retried for ever\n"
                           : "the run never ended\n";
  else if (!returned
           && err.find("cannot read realtime clock") == std::string::npos)
    why += "the run ended by a failure: " + err;
  else if (!returned)
    sim->ended_by_the_fault = sim->poll_fails;
  if (sim->family == Family::fifo_stdin) {
    // Read to its end at the start, then not followed.
    if (!out.empty())
      why += "a piped standard input was followed: "
             + std::to_string(out.size()) + " bytes came out\n";
    return why;
  }
  // Every message is one that a change of the sim's files calls for, and
  // no truncation is told that did not happen.
  int told_truncations = 0;
  for (size_t at = 0; at < err.size();) {
    size_t const end = err.find('\n', at);
    std::string const line = err.substr(at, end - at);
    at = end == std::string::npos ? err.size() : end + 1;
    bool const known =
      line == "rendle: log: file truncated"
      || line.rfind("rendle: cannot open 'log' for reading: ", 0) == 0
      || line == "rendle: no files remaining"
      || line.rfind("rendle: 'log' has become inaccessible: ", 0) == 0
      || line == "rendle: 'log' has appeared;  following end of new file"
      || line == "rendle: 'log' has been replaced;  following end of new file"
      || line == "rendle: 'log' has become accessible"
      || line.rfind("rendle: log: ", 0) == 0
      || line == "rendle: cannot read realtime clock: Bad file descriptor";
    if (!known)
      why += "an unexpected message: " + line + "\n";
    told_truncations += line == "rendle: log: file truncated";
  }
  if (told_truncations > sim->n_truncations)
    why += std::to_string(told_truncations) + " truncations told, "
           + std::to_string(sim->n_truncations) + " made\n";
  std::string const data = sim->two_operands ? under_headers(out, &why) : out;
  if (data != sim->delivered)
    why += "the output is not what was read (" + std::to_string(data.size())
           + " bytes written, " + std::to_string(sim->delivered.size())
           + " read)\n";
  size_t lost = 0, twice = 0;
  uint64_t first_lost = 0, first_twice = 0;
  for (uint64_t id = 0; id < sim->bytes.size(); id++) {
    Byte const &b = sim->bytes[id];
    if (b.n_read == 0 && !lost_to_a_truncation(b)
        && !in_a_skipped_generation(b) && !added_after_let_go(b)
        && !after_the_end(b) && !in_a_rewrite_that_kept_the_last_bytes(b)
        && !written_behind_the_reader(b) && !in_a_pseudo_file_seen_idle(b)) {
      if (lost++ == 0)
        first_lost = id;
    }
    if (b.n_read > 1 && !shown_again_after_a_reread(b)) {
      if (twice++ == 0)
        first_twice = id;
    }
  }
  if (lost != 0)
    why +=
      std::to_string(lost) + " bytes lost outside every window, from byte "
      + std::to_string(first_lost) + " (written at t="
      + std::to_string((sim->bytes[first_lost].written - 1000000000) / 1000)
      + "us to file " + std::to_string(sim->bytes[first_lost].inode) + ")\n";
  if (twice != 0)
    why += std::to_string(twice) + " bytes shown twice, from byte "
           + std::to_string(first_twice) + "\n";
  if (!why.empty())
    why += "messages:\n" + err;
  return why;
}

void finish(bool returned)
{
  static bool finished = false;
  if (finished)
    _exit(0);
  finished = true;
  std::string const why = judge(returned);
  std::string const report = why.empty()
                               ? std::string("ok")
                               : why + "settings: " + sim->settings_text
                                   + "\nsteps:\n" + sim->log;
  size_t done = 0;
  while (done < report.size()) {
    ssize_t const n =
      write(verdict_fd, report.data() + done, report.size() - done);
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  _exit(why.empty() ? 0 : 1);
}

void finish_at_exit()
{
  finish(false);
}

// The case of SEED, run in this (child) process; never returns.
[[noreturn]] void run_case(uint64_t seed)
{
  static Sim state;
  sim = &state;
  set_program_name("rendle");
  sim->rng.seed(seed);
  Run_settings s;
  s.count = 0;
  s.count_lines = false;
  s.from_start = true;  // the whole file first: -c +1
  s.forever = true;
  s.pid = kWriterPid;
  s.sleep_interval = sim->interval;
  s.print_headers = false;
  uint64_t const family = roll(20);
  sim->family = family == 0   ? Family::fifo_stdin
                : family <= 2 ? Family::fifo
                              : Family::log;
  sim->writer_is_child = roll(4) == 0;
  sim->steps_left = 5 + static_cast<int>(roll(40));
  sim->act_probability = 0.05 + static_cast<double>(roll(50)) / 100;
  sim->stdout_is_pipe = roll(2) == 0;
  sim->poll_fault_planned = sim->stdout_is_pipe && roll(4) == 0;
  char const *operand = "log";
  if (sim->family == Family::fifo_stdin) {
    operand = "-";
    size_t const fifo = new_inode(true);
    sim->fds[0] = {fifo, 0, 0, "-"};
    sim->inodes[fifo].opened = true;
    sim->inodes[fifo].n_open = 1;
    s.follow_mode = Follow_mode::descriptor;
  } else if (sim->family == Family::fifo) {
    // One FIFO by descriptor without --pid: read as data comes, waiting in
    // read(), with standard output watched meanwhile.
    operand = "fifo";
    sim->names["fifo"] = new_inode(true);
    s.follow_mode = Follow_mode::descriptor;
    s.pid = 0;
    sim->interrupt_when_done = true;
    sim->stdout_is_pipe = true;
    sim->poll_fault_planned = roll(3) == 0;
  } else {
    s.follow_mode = roll(3) == 0 ? Follow_mode::descriptor : Follow_mode::name;
    s.reopen_inaccessible_files = s.follow_mode == Follow_mode::name;
    uintmax_t const limits[] = {0, 1, 5};
    s.max_n_unchanged_stats_between_opens = limits[roll(3)];
    sim->max_unchanged = s.max_n_unchanged_stats_between_opens;
    size_t const log = new_inode();
    sim->names["log"] = log;
    sim->target = log;
    // A pseudo-file whose size says 0 whatever it holds.
    sim->inodes[log].size_lies = roll(20) == 0;
    append_bytes(log, roll(3) == 0 ? 0 : 1 + roll(2000));
    // No descriptor to spare for a re-open: the old file is drained
    // before its descriptor opens the new one.
    sim->two_operands = roll(4) == 0;
    if (sim->two_operands) {
      sim->other = new_inode();
      sim->names["other"] = sim->other;
      append_bytes(sim->other, roll(100));
      s.print_headers = true;
    }
    if (roll(4) == 0) {
      sim->fd_limited = true;
      sim->fd_limit = sim->two_operands ? 5 : 4;
    }
  }
  sim->settings_text =
    std::string(sim->family == Family::fifo_stdin ? "standard input a FIFO"
                : sim->family == Family::fifo     ? "a FIFO"
                                                  : "log")
    + (s.follow_mode == Follow_mode::name ? ", -F" : ", -f")
    + ", --max-unchanged-stats="
    + std::to_string(s.max_n_unchanged_stats_between_opens) + ", -s 0.05"
    + (s.pid == 0 ? std::string(", no --pid")
                  : std::string(", --pid (the writer")
                      + (sim->writer_is_child ? ", a child)" : ")"))
    + (sim->family == Family::log && sim->inodes[0].size_lies
         ? ", a pseudo-file"
         : "")
    + (sim->two_operands ? ", a second operand, other, with headers" : "")
    + (sim->fd_limited ? ", no descriptor to spare" : "")
    + (sim->stdout_is_pipe ? ", standard output a pipe" : "") + ", "
    + std::to_string(sim->steps_left) + " writer steps";

  static Run run(&simulated);
  atexit(finish_at_exit);
  char const *const operands[2] = {operand, "other"};
  size_t const n_files = sim->two_operands ? 2 : 1;
  File_spec f[2] = {not_followed(operands[0]), not_followed(operands[1])};
  for (size_t i = 0; i < n_files; i++)
    f[i] = rendle_file(run, operands[i], s).record;
  sim->initial_pass = false;
  if (give_up_piped_stdin(f, n_files) != 0)
    rendle_forever(run, f, n_files, s);
  // A zombie writer that no probe could tell apart would have kept the
  // loop going; every way out is judged here.
  finish(true);
  _exit(0);
}

}  // namespace

Exploration explore_seed(uint64_t seed)
{
  fflush(stdout);
  fflush(stderr);
  int const out = memfd_create("explorer-out", 0);
  int const err = memfd_create("explorer-err", 0);
  int const verdict = memfd_create("explorer-verdict", 0);
  if (out < 0 || err < 0 || verdict < 0)
    return {false, "memfd_create: " + std::string(strerror(errno))};
  pid_t const child = fork();
  if (child == 0) {
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    out_fd = out;
    err_fd = err;
    verdict_fd = verdict;
    run_case(seed);
  }
  int status = 0;
  // A host that takes signals of its own, as a fuzzing engine does with
  // its timers, must not read the verdict before the case has ended.
  if (child > 0)
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
      continue;
  std::string text = read_all(verdict);
  if (text.empty()) {
    // The case died before its verdict: what it wrote says why.
    std::string const said = read_all(err);
    text = "no verdict (status " + std::to_string(status) + "); it wrote:\n"
           + said.substr(said.size() > 2000 ? said.size() - 2000 : 0);
  }
  close(out);
  close(err);
  close(verdict);
  bool const ok = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0
                  && text == "ok";
  if (ok)
    return {true, ""};
  if (child > 0 && WIFSIGNALED(status))
    text += "\nthe case ended by signal " + std::to_string(WTERMSIG(status));
  return {false,
          "seed " + std::to_string(seed)
            + " (run it alone: RENDLE_EXPLORER_SEED=" + std::to_string(seed)
            + " rendle_tests --gtest_filter=Explorer.OneSeed)\n" + text};
}
