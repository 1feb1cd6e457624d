// judge.cc: the manual's following, played over the writer's script.
//
// The judge keeps its own copy of the files, changed by the script's steps
// alone, and runs the rules of the manual over it: the initial output of
// each operand, then passes over the operands, a sleep after each pass that
// read nothing, and each sleep taken from the poll schedule, so that the
// steps that came during it are known.  The writer acts while the program
// sleeps, so each poll sees the files as the steps left them.  What comes
// out of that is the one expected run: its standard output byte for byte,
// its messages, and its end.
#include "judge.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include "model.h"

namespace explorer {
namespace {

constexpr size_t kLastKept = 64;        // bytes before the read position
constexpr size_t kBuffer = 128 * 1024;  // standard output's buffer

// The settings, as the command line gives them.
struct Settings {
  bool lines = true;
  bool from_start = false;
  uint64_t count = 10;
  int headers = 0;  // -1 -q, 1 -v
  bool forever = false;
  bool by_name = false;
  bool retry = false;
  bool pid = false;
  double interval = 1.0;
  uint64_t max_unchanged = 5;
  std::vector<std::string> operands;
};

Settings read_settings(std::vector<std::string> const &argv)
{
  Settings s;
  for (size_t i = 1; i < argv.size(); i++) {
    std::string const &a = argv[i];
    if (a == "-n" || a == "-c") {
      s.lines = a == "-n";
      std::string const v = argv[++i];
      s.from_start = v[0] == '+';
      s.count = std::stoull(s.from_start ? v.substr(1) : v);
    } else if (a == "--") {
    } else if (a == "-q") {
      s.headers = -1;
    } else if (a == "-v") {
      s.headers = 1;
    } else if (a == "-f" || a == "--follow" || a == "--follow=descriptor") {
      s.forever = true;
    } else if (a == "-F") {
      s.forever = s.by_name = s.retry = true;
    } else if (a == "--follow=name") {
      s.forever = s.by_name = true;
    } else if (a == "--retry") {
      s.retry = true;
    } else if (a.rfind("--pid=", 0) == 0) {
      s.pid = true;
    } else if (a == "-s") {
      s.interval = std::stod(argv[++i]);
    } else if (a.rfind("--max-unchanged-stats=", 0) == 0) {
      s.max_unchanged = std::stoull(a.substr(22));
    } else {
      s.operands.push_back(a);
    }
  }
  return s;
}

// The judge's own copy of the files, as the script leaves them.
struct File {
  std::string data;
  mode_t mode = 0644;
  Nanos mtime = 0;
  uint64_t ino = 0;
  int n_names = 0;
  int n_open = 0;  // descriptors of the program, as the rules keep them
  bool pseudo = false;
};

enum class Process { running, zombie, dead };

struct Disk {
  World_setup const *setup = nullptr;
  std::vector<File> files;
  std::map<std::string, size_t> names;
  std::vector<uint64_t> free_inos;
  uint64_t next_ino = 100;
  bool reader_gone = false;
  bool interrupted = false;
  Process process = Process::running;
  Nanos now = 0;

  void touch(File &f)
  {
    Nanos const g = setup->grain == Mtime_grain::exact     ? 1
                    : setup->grain == Mtime_grain::four_ms ? 4000000
                                                           : 1000000000;
    f.mtime = (now + 1000000000) / g * g;
  }
  size_t make()
  {
    File f;
    if (setup->reuse_inodes && !free_inos.empty()) {
      auto lowest = std::min_element(free_inos.begin(), free_inos.end());
      f.ino = *lowest;
      free_inos.erase(lowest);
    } else {
      f.ino = next_ino++;
    }
    files.push_back(f);
    touch(files.back());
    return files.size() - 1;
  }
  void release(size_t i)
  {
    File &f = files[i];
    if (f.n_names == 0 && f.n_open == 0 && f.ino != 0) {
      free_inos.push_back(f.ino);
      f.ino = 0;
    }
  }
  void unname(std::string const &name)
  {
    auto it = names.find(name);
    if (it == names.end())
      return;
    size_t const i = it->second;
    names.erase(it);
    files[i].n_names--;
    release(i);
  }
  void name(std::string const &n, size_t i)
  {
    files[i].n_names++;
    unname(n);
    names[n] = i;
  }
  File *named(std::string const &n)
  {
    auto it = names.find(n);
    return it == names.end() ? nullptr : &files[it->second];
  }

  // Plays S at NOW: its own time, or the start of the wait it was held
  // for when it fell due while the program ran.
  void apply(Step const &s)
  {
    File *f = named(s.name);
    switch (s.act) {
    case Act::write:
      if (f != nullptr) {
        uint64_t const at = s.append ? f->data.size() : s.offset;
        if (f->data.size() < at + s.data.size())
          f->data.resize(at + s.data.size(), '\0');
        f->data.replace(at, s.data.size(), s.data);
        touch(*f);
      }
      break;
    case Act::truncate:
    case Act::reserve:
      if (f != nullptr) {
        f->data.resize(s.size, '\0');
        touch(*f);
      }
      break;
    case Act::map_fill:
      if (f != nullptr) {
        uint64_t const end =
          std::min<uint64_t>(s.offset + s.data.size(), f->data.size());
        if (s.offset < end)
          f->data.replace(s.offset, end - s.offset, s.data, 0, end - s.offset);
        touch(*f);
      }
      break;
    case Act::rename: {
      auto it = names.find(s.name);
      if (it != names.end()) {
        size_t const i = it->second;
        name(s.name2, i);
        unname(s.name);
      }
      break;
    }
    case Act::unlink: unname(s.name); break;
    case Act::link: {
      auto it = names.find(s.name);
      if (it != names.end())
        name(s.name2, it->second);
      break;
    }
    case Act::create:
      if (f == nullptr) {
        size_t const i = make();
        files[i].mode = s.mode;
        name(s.name, i);
      }
      break;
    case Act::chmod:
      if (f != nullptr) {
        f->mode = s.mode;
        touch(*f);
      }
      break;
    case Act::reader_leaves: reader_gone = true; break;
    case Act::process_end:
      process = s.zombie ? Process::zombie : Process::dead;
      break;
    case Act::interrupt: interrupted = true; break;
    case Act::make_fifo:
    case Act::fifo_open:
    case Act::fifo_close:
    case Act::fail_reads:
    case Act::fail_status:
    case Act::heal: break;
    }
  }
};

enum class State { unopened, reading, waiting, given_up, set_aside };

// One operand as the rules follow it.
struct Operand {
  std::string name;
  std::string display;
  bool is_stdin = false;
  bool pipe = false;  // standard input a pipe
  State state = State::unopened;
  size_t file = 0;  // the copy it reads, while reading
  uint64_t ino = 0;
  int errnum = 0;
  bool told = false;  // --retry: the failure to open was told
  uint64_t pos = 0;
  std::string last;  // up to 64 bytes before pos, as read
  int64_t seen_size = -1;
  Nanos seen_mtime = 0;
  mode_t seen_mode = 0;
  bool past_end = false;
  uint64_t unchanged = 0;
  uint64_t pauses_at_change = 0;
};

// How the run ends.
struct End {
  bool by_signal = false;
  int code = 0;  // the status, or the signal
};

struct Model {
  Case const *c;
  Outcome const *o;
  Settings s;
  Disk disk;
  std::vector<Operand> ops;
  size_t stdin_file = 0;
  bool print_headers = false;
  // Standard output: what was handed on, what waits in the buffer.
  std::string taken, buffered;
  bool out_failed = false;
  bool first_header = true;
  int last_shown = -1;
  std::string err;
  End end;
  bool ended = false;
  size_t open_fds = 0;
  size_t next_sleep = 0;
  size_t next_step = 0;
  uint64_t n_pauses = 0;
  std::string note;  // what the rules could not follow
  // Where each group of racing steps that fell while the program ran is
  // played: the stretch between two sleeps, and the point in it (-1: at
  // the next wait).
  struct Racing {
    size_t first;    // its first step in the script
    size_t stretch;  // the number of sleeps before it
    int point;
    bool played = false;
  };
  std::vector<Racing> racing;
  int point = 0;  // the points of the current stretch passed so far

  // A point between two of the program's calls where a racing step may
  // come: before each record's turn, and between its poll and what the
  // poll leads to.
  void racing_point()
  {
    int const here = point++;
    for (auto &r : racing)
      if (!r.played && r.stretch == next_sleep && r.point == here)
        play_racing(r, true);
  }

  // Plays the group R: at its place, where each call has cost a
  // microsecond since the wait, or at the start of the next wait.
  void play_racing(Racing &r, bool at_its_place)
  {
    auto const &script = c->script;
    disk.now = at_its_place || next_sleep >= o->sleeps.size()
                 ? o->sleeps[r.stretch - 1].end
                     + Nanos{1000} * script[r.first].after_calls
                 : o->sleeps[next_sleep].start;
    // Every racing step of the same place, in the script's order.
    for (size_t i = r.first; i < script.size(); i++) {
      Step const &st = script[i];
      if (!st.racy)
        continue;
      if (st.after_wait != script[r.first].after_wait
          || st.after_calls != script[r.first].after_calls)
        break;
      disk.apply(st);
    }
    r.played = true;
    step("racing steps played");
  }
  std::string trace;  // the rules' own steps, for a replay

  void step(std::string const &what)
  {
    trace += "  after sleep " + std::to_string(next_sleep) + ": " + what
             + "\n";
  }

  // --- standard output ---------------------------------------------------

  // Hands the buffer on; false when the device would not take it all.
  bool flush()
  {
    World_setup const &w = c->world;
    std::string const b = std::move(buffered);
    buffered.clear();
    if (b.empty())
      return true;
    if (w.out == Out_kind::closed) {
      out_failed = true;
      errno = EBADF;
      return false;
    }
    if (w.out == Out_kind::full && taken.size() + b.size() > w.capacity) {
      taken +=
        b.substr(0, w.capacity - std::min<uint64_t>(w.capacity, taken.size()));
      out_failed = true;
      errno = ENOSPC;
      return false;
    }
    taken += b;
    return true;
  }
  void put(std::string const &bytes)
  {
    buffered += bytes;
    if (buffered.size() >= kBuffer)
      note += "more output than the buffer holds; ";
  }
  void fatal(std::string const &message)
  {
    say(message);
    exit_with(1);
  }
  void say(std::string const &message)
  {
    // A diagnostic follows the output before it, unless standard output
    // is closed, where a flush could only fail.
    if (c->world.out != Out_kind::closed)
      flush();
    err += "rendle: " + message + "\n";
  }
  // The run ends here: every caller returns at once.
  void exit_with(int status)
  {
    // The exit-time close of standard output: a loss is told with the
    // cause of the last failure that is known, the close's own or the
    // flush's (none when an earlier write lost the output).
    bool const before = out_failed;
    bool const pending = !buffered.empty();
    errno = 0;
    bool const ok = flush();
    int const flush_errno = before || ok ? 0 : errno;
    bool const close_fails = c->world.out == Out_kind::closed;
    if (out_failed || (close_fails && pending)) {
      int const e = close_fails ? EBADF : flush_errno;
      err += e == 0
               ? std::string("rendle: write error\n")
               : "rendle: write error: " + std::string(strerror(e)) + "\n";
      status = 1;
    }
    end = {false, status};
    ended = true;
  }
  void die_of(int sig)
  {
    end = {true, sig};
    ended = true;
  }

  void switch_to(int i)
  {
    if (i == last_shown)
      return;
    if (print_headers) {
      put((first_header ? "" : "\n") + std::string("==> ") + ops[i].display
          + " <==\n");
      first_header = false;
    }
    last_shown = i;
  }

  // --- the files ---------------------------------------------------------

  std::string const &data_of(Operand const &f)
  {
    return disk.files[f.file].data;
  }
  int64_t size_of(Operand const &f)
  {
    File const &file = disk.files[f.file];
    return file.pseudo ? 0 : static_cast<int64_t>(file.data.size());
  }

  void keep_last(Operand &f, std::string const &read)
  {
    f.last += read;
    if (f.last.size() > kLastKept)
      f.last.erase(0, f.last.size() - kLastKept);
  }

  // Reads F on to the end of its file.  Zero bytes at the very end are
  // held back until something other than zero follows them: a writer that
  // reserved the space has not filled it yet.
  uint64_t read_on(Operand &f)
  {
    std::string const &d = data_of(f);
    if (f.pos >= d.size())
      return 0;
    size_t const data_end = d.find_last_not_of('\0');
    if (data_end == std::string::npos || data_end < f.pos)
      return 0;
    std::string const bytes = d.substr(f.pos, data_end + 1 - f.pos);
    put(bytes);
    keep_last(f, bytes);
    f.pos = data_end + 1;
    return bytes.size();
  }

  // --- the initial pass --------------------------------------------------

  std::string initial_output(std::string const &d)
  {
    if (s.from_start)
      return s.lines ? model::from_line(d, s.count)
                     : model::from_byte(d, s.count);
    return s.lines ? model::last_lines(d, s.count)
                   : model::last_bytes(d, s.count);
  }

  bool initial(size_t i)
  {
    Operand &f = ops[i];
    if (f.is_stdin) {
      f.file = stdin_file;
    } else {
      auto it = disk.names.find(f.name);
      int const room = c->world.fd_room > 0 ? c->world.fd_room : 61;
      int const e = static_cast<int>(open_fds) >= room          ? EMFILE
                    : it == disk.names.end()                    ? ENOENT
                    : (disk.files[it->second].mode & 0444) == 0 ? EACCES
                                                                : 0;
      f.told = s.retry && e != 0;
      if (e != 0) {
        if (s.forever) {
          f.state = State::waiting;
          f.errnum = e;
        }
        say("cannot open '" + f.name + "' for reading: " + strerror(e));
        return false;
      }
      f.file = it->second;
      open_fds++;
    }
    switch_to(static_cast<int>(i));
    std::string const &d = data_of(f);
    put(initial_output(d));
    if (!s.forever) {
      if (!f.is_stdin)
        open_fds--;
      return true;
    }
    File &file = disk.files[f.file];
    file.n_open++;
    f.state = State::reading;
    f.ino = file.ino;
    f.errnum = 0;
    uint64_t const size = d.size();
    uint64_t read_pos = size;
    // A start past the end of a regular file: following begins at the end
    // it had.
    uint64_t const skip = s.count > 0 ? s.count - 1 : 0;
    f.past_end = !f.pipe && s.from_start && !s.lines && skip > size;
    if (f.past_end)
      read_pos = skip;
    f.pos = read_pos;
    f.seen_size = static_cast<int64_t>(size);
    f.seen_mtime = file.mtime;
    f.seen_mode = S_IFREG | file.mode;
    if (!f.past_end && !f.pipe)
      f.last = d.substr(size - std::min<uint64_t>(size, kLastKept));
    return true;
  }

  // --- the loop ----------------------------------------------------------

  // What stands now where the last bytes read from F stood: the same, a
  // rewrite, or a hole (zeros where data stood: a writer that does not
  // append wrote on past a truncation).
  enum class Kept { same, rewritten, hole };
  Kept kept_bytes_now(Operand const &f)
  {
    if (f.last.empty())
      return Kept::same;
    std::string const &d = data_of(f);
    uint64_t const from = f.pos - f.last.size();
    if (d.size() < f.pos)
      return Kept::rewritten;
    std::string const now = d.substr(from, f.last.size());
    if (now == f.last)
      return Kept::same;
    return now.find_first_not_of('\0') == std::string::npos ? Kept::hole
                                                            : Kept::rewritten;
  }

  void drain(int i)
  {
    Operand &f = ops[i];
    if (size_of(f) <= static_cast<int64_t>(f.pos))
      return;
    switch_to(i);
    read_on(f);
  }

  void close_file(Operand &f)
  {
    if (f.is_stdin)
      return;
    File &file = disk.files[f.file];
    file.n_open--;
    open_fds--;
    disk.release(f.file);
  }

  void install(Operand &f, size_t file)
  {
    f.state = State::reading;
    f.file = file;
    f.ino = disk.files[file].ino;
    f.errnum = 0;
    f.pos = 0;
    f.last.clear();
    f.seen_size = -1;
    f.seen_mtime = disk.files[file].mtime;
    f.seen_mode = S_IFREG | disk.files[file].mode;
    f.past_end = false;
    f.unchanged = 0;
    f.pauses_at_change = n_pauses;
  }

  // A look at the name again.  True when a file was installed, to be read
  // from the next pass on.
  bool recheck(int i)
  {
    Operand &f = ops[i];
    step("re-check of " + f.name);
    int const room = c->world.fd_room > 0 ? c->world.fd_room : 61;
    auto open_name = [&](size_t *file) {
      // A descriptor is taken before the name is looked up.
      if (static_cast<int>(open_fds) >= room)
        return EMFILE;
      auto it = disk.names.find(f.name);
      if (it == disk.names.end())
        return ENOENT;
      if ((disk.files[it->second].mode & 0444) == 0)
        return EACCES;
      *file = it->second;
      return 0;
    };
    size_t file = 0;
    int e = open_name(&file);
    bool const had = f.state == State::reading;
    bool old_open = had;
    auto classify = [&](int errnum) {
      if (errnum != 0) {
        if (s.retry)
          return f.told ? "still failing" : "inaccessible";
        return errnum != f.errnum ? "failed" : "still failing";
      }
      if (f.errnum != 0 && f.errnum != ENOENT)
        return "accessible";
      // A record open until a re-check gave its descriptor up for lack of
      // room is still the file it followed.
      if (f.ino != disk.files[file].ino)
        return had ? "replaced" : "appeared";
      return had ? "same" : "back";
    };
    std::string what;
    if (e == EMFILE && had) {
      // No descriptor to spare: the name's own status tells whether it
      // leads elsewhere.
      File const *named = disk.named(f.name);
      if (named == nullptr || named->ino == f.ino)
        return false;
      drain(i);
      close_file(f);
      old_open = false;
      // The name is opened again: a racing writer may come between.
      racing_point();
      e = open_name(&file);
      what = e == EMFILE ? (s.retry ? "inaccessible" : "failed") : classify(e);
    } else {
      what = classify(e);
    }
    // What the open found is known; a racing writer may come before the
    // descriptors are dealt with.
    racing_point();
    f.told = s.retry && e != 0;
    if (what == "inaccessible" || what == "failed"
        || what == "still failing") {
      if (old_open)
        drain(i);
      if (what == "inaccessible")
        say("'" + f.display + "' has become inaccessible: " + strerror(e));
      else if (what == "failed")
        say(f.display + ": " + strerror(e));
      if (old_open)
        close_file(f);
      f.state = State::waiting;
      f.errnum = e;
      return false;
    }
    if (what == "same") {
      f.errnum = 0;
      if (!old_open) {
        // The name leads to the file given up for it, by its identity: the
        // new descriptor reads on where the old one stood, whatever file
        // took that identity meanwhile.
        open_fds++;
        disk.files[file].n_open++;
        f.file = file;
      }
      return false;
    }
    if (what == "accessible")
      say("'" + f.display + "' has become accessible");
    else if (what == "appeared")
      say("'" + f.display + "' has appeared;  following end of new file");
    else if (what == "replaced") {
      if (old_open) {
        drain(i);
        close_file(f);
      }
      say("'" + f.display + "' has been replaced;  following end of new file");
    }
    open_fds++;
    disk.files[file].n_open++;
    install(f, file);
    return true;
  }

  // One turn of operand I in a pass: the bytes read.
  uint64_t turn(int i, bool *installed)
  {
    racing_point();
    Operand &f = ops[i];
    if (f.state == State::waiting) {
      if (recheck(i))
        *installed = true;
      return 0;
    }
    if (f.state != State::reading)
      return 0;
    // The status as the poll takes it.
    File const file = disk.files[f.file];
    int64_t const size = size_of(f);
    mode_t const mode = S_IFREG | file.mode;
    bool const seen = f.seen_size == size
                      || f.pos == static_cast<uint64_t>(size);
    if (f.seen_mode == mode && f.seen_mtime == file.mtime && seen) {
      uint64_t const count = f.unchanged++;
      // Once the watched process has ended every name is checked again.
      bool const due =
        s.by_name
        && (writer_ended
            || (count >= s.max_unchanged
                && (s.max_unchanged > 0 || f.pauses_at_change != n_pauses)));
      racing_point();
      if (due) {
        if (recheck(i))
          *installed = true;
        ops[i].unchanged = 0;
      }
      return 0;
    }
    bool truncated = false;
    bool hole = false;
    bool const past = f.past_end && size >= f.seen_size;
    if (!past) {
      if (size < static_cast<int64_t>(f.pos)) {
        truncated = true;
      } else {
        Kept const k = kept_bytes_now(f);
        truncated = k == Kept::rewritten;
        hole = k == Kept::hole;
      }
    }
    step("change of " + f.name + ": size " + std::to_string(size)
         + ", read to " + std::to_string(f.pos)
         + (truncated ? ", truncated" : ""));
    int64_t const old_size = f.seen_size;
    f.seen_size = size;
    f.seen_mtime = file.mtime;
    f.seen_mode = mode;
    f.past_end = false;
    f.unchanged = 0;
    f.pauses_at_change = n_pauses;
    if (past) {
      f.pos = static_cast<uint64_t>(old_size);
      f.last.clear();
    } else if (truncated) {
      say(f.display + ": file truncated");
      f.pos = 0;
      f.last.clear();
    } else if (hole) {
      // What stood below the read position is gone, and with it the bytes
      // a later rewrite is told by; what is above it is new.
      say(f.display + ": file truncated");
      f.last.clear();
    }
    switch_to(i);
    racing_point();
    return read_on(f);
  }

  bool any_live()
  {
    for (auto const &f : ops) {
      if (f.state == State::reading || f.state == State::set_aside)
        return true;
      if (s.retry && f.state == State::waiting)
        return true;
    }
    return false;
  }

  bool writer_alive()
  {
    if (disk.process == Process::running)
      return true;
    if (disk.process == Process::dead)
      return false;
    if (c->world.writer_is_child)
      return false;
    // A zombie is known through /proc, which takes a descriptor.
    int const room = c->world.fd_room > 0 ? c->world.fd_room : 61;
    return static_cast<int>(open_fds) >= room;
  }

  // A sleep of the program: the steps that came during it are played.
  // False when the run ended in it.
  bool sleep()
  {
    auto const &script = c->script;
    Nanos until = INT64_MAX;
    Nanos start = 0;
    if (next_sleep < o->sleeps.size()) {
      until = o->sleeps[next_sleep].end;
      start = o->sleeps[next_sleep].start;
    }
    // Racing steps whose stretch passed without them come first.
    for (auto &r : racing)
      if (!r.played && r.stretch <= next_sleep)
        play_racing(r, false);
    next_sleep++;
    point = 0;
    while (next_step < script.size()
           && (script[next_step].racy || script[next_step].at <= until)) {
      Step const &st = script[next_step++];
      if (st.racy)
        continue;
      disk.now = std::max(st.at, start);
      disk.apply(st);
      if (st.act == Act::interrupt) {
        die_of(SIGTERM);
        return false;
      }
      if (st.act == Act::reader_leaves && c->world.out == Out_kind::pipe) {
        // The wait watches standard output's reader.
        if (!c->world.sigpipe_ignored)
          die_of(SIGPIPE);
        else
          fatal(std::string("write error: ") + strerror(EPIPE));
        return false;
      }
    }
    if (until == INT64_MAX) {
      // Nothing left to come would end this wait.
      end = {false, -1};
      ended = true;
      return false;
    }
    n_pauses++;
    return true;
  }

  void run()
  {
    World_setup const &w = c->world;
    disk.setup = &w;
    for (auto const &f : w.files) {
      size_t const i = disk.make();
      disk.files[i].data = f.data;
      disk.files[i].mode = f.mode;
      disk.files[i].pseudo = f.pseudo;
      disk.name(f.name, i);
    }
    if (w.stdin_kind != World_setup::Stdin::none) {
      stdin_file = disk.make();
      disk.files[stdin_file].data = w.stdin_data;
      disk.files[stdin_file].n_open = 1;
    }
    if (s.operands.empty())
      s.operands.push_back("-");
    bool has_stdin = false;
    for (auto const &name : s.operands) {
      Operand f;
      f.name = name;
      f.is_stdin = name == "-";
      f.display = f.is_stdin ? "standard input" : name;
      f.pipe = f.is_stdin && w.stdin_kind == World_setup::Stdin::pipe;
      has_stdin = has_stdin || f.is_stdin;
      ops.push_back(f);
    }
    print_headers = s.headers == 1 || (s.headers == 0 && ops.size() > 1);

    if (s.retry && s.forever && !s.by_name)
      say("warning: --retry only effective for the initial open");
    if (has_stdin && s.by_name) {
      say("cannot follow '-' by name");
      return exit_with(1);
    }
    if (s.count == 0 && !s.forever && !s.from_start)
      return exit_with(0);

    bool ok = true;
    for (size_t i = 0; i < ops.size(); i++)
      ok = initial(i) && ok;
    int const status = ok ? 0 : 1;
    if (!s.forever)
      return exit_with(status);

    size_t viable = 0;
    for (auto &f : ops) {
      if (f.is_stdin && f.state == State::reading && f.pipe)
        f.state = State::set_aside;
      else
        viable++;
    }
    if (viable != 0)
      loop();
    if (!ended)
      exit_with(status);
  }

  bool writer_ended = false;

  void loop()
  {
    bool writer_dead = false;
    for (;;) {
      bool any_input = false;
      bool installed = false;
      for (size_t i = 0; i < ops.size(); i++)
        if (turn(static_cast<int>(i), &installed) != 0)
          any_input = true;
      step(any_input ? "a pass that read" : "a pass that read nothing");
      if (!any_live()) {
        say("no files remaining");
        return;
      }
      if (any_input)
        continue;
      if (!flush())
        return fatal(std::string("write error: ") + strerror(errno));
      if (writer_dead && !installed)
        return;
      writer_dead = s.pid && !writer_alive();
      writer_ended = writer_dead;
      if (!writer_dead && !sleep())
        return;
    }
  }
};

// Where A and B first differ, and a little of each around it.
std::string first_difference(std::string const &what, std::string const &want,
                             std::string const &got)
{
  size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at])
    at++;
  auto show = [at](std::string const &s) {
    size_t const from = at > 40 ? at - 40 : 0;
    std::string piece = s.substr(from, 120);
    std::string out;
    for (char ch : piece) {
      if (ch == '\n')
        out += "\\n";
      else if (ch == '\0')
        out += "\\0";
      else
        out += ch;
    }
    return out;
  };
  return what + " differs at byte " + std::to_string(at) + " (expected "
         + std::to_string(want.size()) + " bytes, got "
         + std::to_string(got.size()) + ")\n  expected: ..." + show(want)
         + "\n  got:      ..." + show(got) + "\n";
}

// The verdict of one placement of the racing steps.
struct Trial {
  std::string why;
  std::string trace;
};

Trial try_rules(Case const &c, Outcome const &o,
                std::vector<Model::Racing> const &racing)
{
  Model m;
  m.c = &c;
  m.o = &o;
  m.s = read_settings(c.argv);
  m.racing = racing;
  m.run();
  std::string why;
  if (o.never_ended)
    why += "the run never ended (the budget of calls ran out)\n";
  if (m.end.code == -1 && !m.end.by_signal)
    why += "the rules wait for ever: the case is faulty\n";
  if (o.out != m.taken)
    why += first_difference("standard output", m.taken, o.out);
  if (o.err != m.err)
    why += first_difference("standard error", m.err, o.err)
           + "  the messages expected:\n" + m.err + "  the messages:\n"
           + o.err;
  std::string const want_end =
    m.end.by_signal ? "death by signal " + std::to_string(m.end.code)
                    : "exit status " + std::to_string(m.end.code);
  std::string const got_end =
    o.exited ? "exit status " + std::to_string(o.status)
             : "death by signal " + std::to_string(o.signal);
  if (want_end != got_end)
    why += "the run ended by " + got_end + ", expected " + want_end + "\n";
  if (m.next_sleep != o.sleeps.size() && !m.end.by_signal)
    why += "the program slept " + std::to_string(o.sleeps.size())
           + " times, the rules " + std::to_string(m.next_sleep) + "\n";
  if (!m.note.empty())
    why += "note: " + m.note + "\n";
  return {why, m.trace};
}

// The groups of racing steps that fell while the program ran, by the poll
// schedule: between the end of one sleep and the start of the next.
std::vector<Model::Racing> racing_groups(Case const &c, Outcome const &o)
{
  std::vector<Model::Racing> groups;
  auto const &script = c.script;
  Step const *last = nullptr;
  for (size_t i = 0; i < script.size(); i++) {
    Step const &s = script[i];
    if (!s.racy)
      continue;
    bool const same = last != nullptr && last->after_wait == s.after_wait
                      && last->after_calls == s.after_calls;
    last = &s;
    // A place after a wait the program never ended is never reached.
    if (same || static_cast<size_t>(s.after_wait) >= o.sleeps.size())
      continue;
    groups.push_back({i, static_cast<size_t>(s.after_wait) + 1, -1});
  }
  return groups;
}

}  // namespace

Verdict judge(Case const &c, Outcome const &o)
{
  std::vector<Model::Racing> racing = racing_groups(c, o);
  // Every point of a stretch where the groups may come: before each turn,
  // after each poll, after a re-check's open and before its second one, in
  // up to four passes, or at the next wait.
  size_t n_operands = 0;
  for (size_t i = 1; i < c.argv.size(); i++)
    n_operands += c.argv[i][0] != '-' || c.argv[i] == "-";
  int const n_points =
    static_cast<int>(4 * std::max<size_t>(n_operands, 1) * 4);
  if (racing.size() > 2)
    racing.resize(2);
  Trial const first = try_rules(c, o, racing);
  if (first.why.empty())
    return {true, "", first.trace};
  size_t tried = 1;
  std::vector<int> points(racing.size(), -1);
  for (;;) {
    // The next placement, as an odometer of points.
    size_t g = 0;
    while (g < points.size() && ++points[g] == n_points)
      points[g++] = -1;
    if (g == points.size())
      break;
    for (size_t k = 0; k < racing.size(); k++)
      racing[k].point = points[k];
    tried++;
    Trial const t = try_rules(c, o, racing);
    if (t.why.empty())
      return {true, "", t.trace};
  }
  std::string why = first.why;
  if (tried > 1)
    why += "(and no other of " + std::to_string(tried)
           + " placements of the racing steps matches)\n";
  return {false, why, first.trace};
}

}  // namespace explorer
