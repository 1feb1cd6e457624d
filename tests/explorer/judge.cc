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
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>

#include "model.h"

namespace explorer {
namespace {

constexpr size_t kLastKept = 64;        // bytes before the read position
constexpr size_t kPiece = 1024;         // what one read takes, at most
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
  bool fail_reads = false;   // reads fail with EIO
  bool fail_status = false;  // status calls fail with EIO
  // Which write of the script each byte comes from, and which of its
  // bytes: -1 for what the file held at the start and for zero bytes.
  std::vector<std::pair<int, int>> origin;
  // What the rules did with the file, as moments of the run (see Disk):
  // whether it was ever opened, and when it was last let go.
  bool opened = false;
  uint64_t let_go = UINT64_MAX;
  bool failed = false;  // its reads or its status failed, once at least
  int emptied = 0;      // the times a truncation emptied it
  bool fifo = false;
  int writers = 0;  // a FIFO's: while one holds it, a read waits for data
};

// What became of one byte a writer wrote.
struct Fate {
  size_t file = 0;
  uint64_t written = 0;           // the moment
  uint64_t removed = UINT64_MAX;  // cut away or written over
  int shown = 0;
  int rereads_when_shown = 0;    // the file's reads from its start by then
  bool in_place = false;         // written within the file's size
  uint64_t offset = 0;           // where it was written
  bool below_read = false;       // below the point read to, at that time
  bool before_the_part = false;  // read at the start, before the part asked
  // Written after its file was emptied while a read of it was under way,
  // below the point that read had reached, and the file written past it.
  bool below_a_read_under_way = false;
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
  // The moments of the run, in order: steps played, files let go, passes.
  uint64_t moment = 0;
  std::map<int, std::vector<Fate>> fates;  // by the write's step

  // What was at [FROM, TO) of file I goes.
  void remove(size_t i, size_t from, size_t to)
  {
    File &f = files[i];
    for (size_t k = from; k < to && k < f.origin.size(); k++)
      if (f.origin[k].first >= 0) {
        Fate &fate = fates[f.origin[k].first][f.origin[k].second];
        fate.removed = std::min(fate.removed, moment);
      }
  }
  // Stores DATA of step INDEX at AT of file I.
  void store(size_t i, uint64_t at, std::string const &data, int index)
  {
    File &f = files[i];
    remove(i, at, at + data.size());
    bool const in_place = at + data.size() <= f.data.size();
    if (f.data.size() < at + data.size()) {
      f.data.resize(at + data.size(), '\0');
      f.origin.resize(at + data.size(), {-1, 0});
    }
    f.data.replace(at, data.size(), data);
    auto &fate = fates[index];
    fate.resize(data.size());
    for (size_t k = 0; k < data.size(); k++) {
      f.origin[at + k] = {index, static_cast<int>(k)};
      fate[k].file = i;
      fate[k].written = moment;
      fate[k].in_place = in_place;
      fate[k].offset = at + k;
    }
  }
  void resize(size_t i, size_t size)
  {
    if (size == 0 && !files[i].data.empty())
      files[i].emptied++;
    remove(i, size, files[i].data.size());
    files[i].data.resize(size, '\0');
    files[i].origin.resize(size, {-1, 0});
  }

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
  void apply(Step const &s, int index)
  {
    moment++;
    File *f = named(s.name);
    size_t const i = f == nullptr ? 0 : names[s.name];
    switch (s.act) {
    case Act::write:
      if (f != nullptr) {
        store(i, s.append || f->fifo ? f->data.size() : s.offset, s.data,
              index);
        touch(files[i]);
      }
      break;
    case Act::truncate:
    case Act::reserve:
      if (f != nullptr) {
        resize(i, s.size);
        touch(*f);
      }
      break;
    case Act::map_fill:
      if (f != nullptr) {
        // A mapping stores within the file's size and no further.
        uint64_t const end =
          std::min<uint64_t>(s.offset + s.data.size(), f->data.size());
        if (s.offset < end)
          store(i, s.offset, s.data.substr(0, end - s.offset), index);
        touch(files[i]);
      }
      break;
    case Act::rename: {
      auto it = names.find(s.name);
      if (it != names.end()) {
        size_t const moved = it->second;
        name(s.name2, moved);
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
        size_t const made = make();
        files[made].mode = s.mode;
        name(s.name, made);
      }
      break;
    case Act::chmod:
      if (f != nullptr) {
        f->mode = s.mode;
        touch(*f);
      }
      break;
    case Act::pseudo_change:
      // No writer's bytes: nothing of it is owed after the first read.
      if (f != nullptr) {
        f->data = s.data;
        f->origin.assign(s.data.size(), {-1, 0});
      }
      break;
    case Act::reader_leaves: reader_gone = true; break;
    case Act::process_end:
      process = s.zombie ? Process::zombie : Process::dead;
      break;
    case Act::interrupt: interrupted = true; break;
    case Act::fail_reads:
      if (f != nullptr)
        f->fail_reads = f->failed = true;
      break;
    case Act::fail_status:
      if (f != nullptr)
        f->fail_status = f->failed = true;
      break;
    case Act::heal:
      if (f != nullptr)
        f->fail_reads = f->fail_status = false;
      break;
    case Act::make_fifo:
      if (f == nullptr) {
        size_t const made = make();
        files[made].fifo = true;
        files[made].mode = s.mode;
        name(s.name, made);
      }
      break;
    case Act::fifo_open:
      if (f != nullptr)
        f->writers++;
      break;
    case Act::fifo_close:
      if (f != nullptr && f->writers > 0)
        f->writers--;
      break;
    }
  }
};

enum class State { unopened, reading, waiting, given_up, set_aside };

// One operand as the rules follow it.
struct Operand {
  std::string name;
  std::string display;
  bool is_stdin = false;
  bool pipe = false;  // standard input a pipe or a FIFO
  State state = State::unopened;
  size_t file = 0;  // the copy it reads, while reading
  uint64_t ino = 0;
  int errnum = 0;
  bool told = false;  // --retry: the failure to open was told
  uint64_t pos = 0;
  std::string last;  // up to 64 bytes before pos, as read
  int64_t seen_size = -1;
  Nanos seen_mtime = 0;
  uint64_t seen_at = 0;  // the moment that status was taken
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
    bool cuts = false;  // it holds a truncation
    bool played = false;
  };
  std::vector<Racing> racing;
  int point = 0;  // the points of the current stretch passed so far
  std::map<size_t, int> stretch_points;         // the points each stretch had
  std::set<std::pair<size_t, int>> cut_points;  // of racing_point(true)
  std::map<size_t, int> rereads;  // per file, its reads from its start
  uint64_t last_pass = 0;         // the moment the last pass ended
  bool cut_short = false;         // by a failure
  // A racing step empties a file: it may come in the middle of a poll's
  // work, between its status call and the look at the bytes last read, or
  // between two pieces of a read.
  bool reads_race = false;
  uint64_t stdin_end = UINT64_MAX;  // the moment its end was read

  // --- the windows -------------------------------------------------------
  // What the rules leave out of a writer's bytes, each a window the manual
  // states, in its words.  A byte left out of all of them is a fault of
  // the rules or of the manual.

  // "Data written to a log between the last poll and a copy-and-truncate
  // rotation is lost": cut away, or written over, before it was read.
  bool lost_to_a_truncation(Fate const &b) const
  {
    return b.removed != UINT64_MAX;
  }
  // "A log emptied while a read of it is under way (the initial output, or
  // a read that a poll started) and written again past the point that read
  // had reached loses what was written below that point."
  bool lost_below_a_read_under_way(Fate const &b) const
  {
    return b.below_a_read_under_way;
  }
  // "Rotations faster than the check of the name skip whole generations":
  // a file never opened (and, following a descriptor, a file that takes the
  // name later is not followed at all).
  bool in_a_skipped_generation(Fate const &b) const
  {
    return !disk.files[b.file].opened;
  }
  // "A renamed file is let go once it has stayed unchanged across a sleep
  // ..., and what its writer adds to it after that is lost."
  bool added_after_let_go(Fate const &b) const
  {
    return disk.files[b.file].let_go < b.written
           && disk.files[b.file].n_open == 0;
  }
  // The run ends "until it is interrupted, until no file is left to
  // follow, or, with --pid, until the given process has died": written
  // after the last pass, or unread when a failure cut the run short; a
  // signal comes in a wait, and what stands then past a read position
  // (a file installed in the last pass is read from the next) is what the
  // next pass would have read.
  bool after_the_end(Fate const &b, int step, int k) const
  {
    if (b.written > last_pass || cut_short)
      return true;
    if (!end.by_signal || !still_stands(b, step, k))
      return false;
    for (auto const &f : ops)
      if (f.state == State::reading && f.file == b.file && b.offset >= f.pos)
        return true;
    return false;
  }
  // Whether byte K of step STEP still stands where it was written.
  bool still_stands(Fate const &b, int step, int k) const
  {
    File const &file = disk.files[b.file];
    return b.offset < file.origin.size()
           && file.origin[b.offset] == std::make_pair(step, k);
  }
  // "A rewrite that leaves the 64 bytes before the point read to as they
  // were cannot be told from an append"; "a file whose status is the same
  // as at the last poll is idle", and writes through a mapping "may leave
  // the modification time as it was": written in place, within the file's
  // size.
  bool in_a_rewrite_not_seen(Fate const &b) const
  {
    return b.in_place || b.below_read;
  }
  // "A file whose status (size, modification time, permissions) is the
  // same as at the last poll is idle, whatever its size says": the byte
  // stands, unread, in a file followed whose status is still the one last
  // seen before it was written.
  bool in_a_file_idle_by_its_status(Fate const &b, int step, int k) const
  {
    if (!still_stands(b, step, k))
      return false;
    File const &file = disk.files[b.file];
    for (auto const &f : ops)
      if (f.state == State::reading && f.file == b.file
          && f.seen_mtime == file.mtime && f.seen_mode == (S_IFREG | file.mode)
          && f.seen_at < b.written)
        return true;
    return false;
  }
  // The initial output is "the last part of each file": what a FIFO held
  // before that part was read at the start and not shown.
  bool before_the_part_asked_for(Fate const &b) const
  {
    return b.before_the_part;
  }
  // "A piped standard input is read to its end and then not followed":
  // what a later writer of its FIFO writes there is never read.
  bool on_standard_input_after_its_end(Fate const &b) const
  {
    return b.file == stdin_file && b.written > stdin_end;
  }
  // Not a silent loss: a file whose reads or status failed is reported
  // ("error reading", or its name with the system's text) and read, if at
  // all, once its name opens again.
  bool in_a_file_reported_failing(Fate const &b) const
  {
    return disk.files[b.file].failed;
  }

  // Notes the bytes of step INDEX that went below the point read to of a
  // file followed.
  void note_below_read(int index)
  {
    auto it = disk.fates.find(index);
    if (it == disk.fates.end())
      return;
    for (Fate &b : it->second)
      for (auto const &f : ops)
        if (f.state == State::reading && f.file == b.file && b.offset < f.pos)
          b.below_read = true;
  }
  // "A file cut to a smaller size that keeps its first part has that part
  // written again", and a file readable again is written whole: shown once
  // more for each read of its file from its start.
  bool shown_again_after_a_reread(Fate const &b) const
  {
    auto it = rereads.find(b.file);
    return b.shown - 1 <= (it == rereads.end() ? 0 : it->second);
  }

  // The writer's bytes that the rules lose, or show twice, outside every
  // window; "" when there are none.
  std::string outside_the_windows() const
  {
    std::string why;
    for (auto const &[step, fate] : disk.fates) {
      size_t lost = 0, twice = 0;
      for (size_t k = 0; k < fate.size(); k++) {
        Fate const &b = fate[k];
        if (b.shown == 0 && !lost_to_a_truncation(b)
            && !lost_below_a_read_under_way(b) && !in_a_skipped_generation(b)
            && !added_after_let_go(b)
            && !after_the_end(b, step, static_cast<int>(k))
            && !in_a_rewrite_not_seen(b)
            && !in_a_file_idle_by_its_status(b, step, static_cast<int>(k))
            && !in_a_file_reported_failing(b) && !before_the_part_asked_for(b)
            && !on_standard_input_after_its_end(b))
          lost++;
        if (b.shown > 1 && !shown_again_after_a_reread(b))
          twice++;
      }
      if (lost + twice != 0)
        why += "the rules " + std::string(lost ? "lose " : "show twice ")
               + std::to_string(lost ? lost : twice)
               + " bytes of: " + describe(c->script[static_cast<size_t>(step)])
               + ", outside every window the manual states\n";
    }
    return why;
  }

  // A point between two of the program's calls where a racing step may
  // come: before each record's turn, and between its poll and what the
  // poll leads to.  At a point within the poll's work (CUT), only a
  // truncation makes a difference.
  void racing_point(bool cut = false)
  {
    int const here = point++;
    if (cut)
      cut_points.insert({next_sleep, here});
    for (auto &r : racing)
      if (!r.played && r.stretch == next_sleep && r.point == here)
        play_racing(r, true);
  }

  // Plays the group R: at its place, where each call has cost a
  // microsecond since the wait, or at the start of the next wait.
  void play_racing(Racing &r, bool at_its_place)
  {
    auto const &script = c->script;
    Nanos const since = r.stretch == 0 ? 0 : o->sleeps[r.stretch - 1].end;
    disk.now = at_its_place || next_sleep >= o->sleeps.size()
                 ? since + Nanos{1000} * script[r.first].after_calls
                 : o->sleeps[next_sleep].start;
    // Every racing step of the same place, in the script's order.
    for (size_t i = r.first; i < script.size(); i++) {
      Step const &st = script[i];
      if (!st.racy)
        continue;
      if (st.after_wait != script[r.first].after_wait
          || st.after_calls != script[r.first].after_calls)
        break;
      disk.apply(st, static_cast<int>(i));
      note_below_read(static_cast<int>(i));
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
      taken += b.substr(
        0, static_cast<size_t>(
             w.capacity - std::min<uint64_t>(w.capacity, taken.size())));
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
    cut_short = true;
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
    return file.pseudo || file.fifo ? 0
                                    : static_cast<int64_t>(file.data.size());
  }
  mode_t mode_of(File const &file) const
  {
    return (file.fifo ? S_IFIFO : S_IFREG) | file.mode;
  }

  // What a FIFO holds, read: it is gone from it.  Where each byte came
  // from is added to ORIGINS.
  std::string take_fifo(size_t i, std::vector<std::pair<int, int>> *origins)
  {
    File &file = disk.files[i];
    origins->insert(origins->end(), file.origin.begin(), file.origin.end());
    std::string bytes = std::move(file.data);
    file.data.clear();
    file.origin.clear();
    return bytes;
  }
  // The bytes from ORIGINS shown when SHOWN, else read before the part
  // asked for.
  void note_taken(std::vector<std::pair<int, int>> const &origins, size_t from,
                  bool shown)
  {
    for (size_t k = from; k < origins.size(); k++)
      if (origins[k].first >= 0) {
        Fate &fate = disk.fates[origins[k].first][origins[k].second];
        if (shown)
          fate.shown++;
        else
          fate.before_the_part = true;
      }
  }

  // A wait of the initial pass for a FIFO's writer or its data: false when
  // the run ended in it.
  template <typename Ready>
  bool wait_for(Ready ready)
  {
    while (!ready()) {
      if (!sleep(false))
        return false;
    }
    return true;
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
    // A read is made whatever the size says, to find the end.
    if (disk.files[f.file].fail_reads) {
      fatal("error reading '" + f.display + "': " + strerror(EIO));
      return 0;
    }
    std::string got;
    std::vector<std::pair<int, int>> origins;
    read_pieces(f.file, f.pos, &got, &origins);
    size_t const data_end = got.find_last_not_of('\0');
    if (data_end == std::string::npos)
      return 0;
    std::string const bytes = got.substr(0, data_end + 1);
    put(bytes);
    keep_last(f, bytes);
    for (size_t k = 0; k <= data_end; k++)
      if (origins[k].first >= 0) {
        Fate &fate = disk.fates[origins[k].first][origins[k].second];
        fate.shown++;
        fate.rereads_when_shown = rereads[f.file];
      }
    f.pos += bytes.size();
    return bytes.size();
  }

  // A read of file I from AT on: it goes on in pieces until one finds the
  // end, and a racing writer may come between two pieces.  What it read
  // is added to GOT, where each byte came from to ORIGINS.
  void read_pieces(size_t i, uint64_t at, std::string *got,
                   std::vector<std::pair<int, int>> *origins)
  {
    for (bool first = true;; first = false) {
      if (!first && reads_race)
        point_in_a_read(i, at);
      File const &file = disk.files[i];
      if (at >= file.data.size())
        break;
      size_t const n =
        std::min<size_t>(kPiece, static_cast<size_t>(file.data.size() - at));
      got->append(file.data, static_cast<size_t>(at), n);
      origins->insert(
        origins->end(), file.origin.begin() + static_cast<std::ptrdiff_t>(at),
        file.origin.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    }
  }

  // The point between two pieces of a read of file I, which has reached
  // AT.  When the racing steps played there emptied the file and wrote it
  // past AT, what they wrote below AT is never read.
  void point_in_a_read(size_t i, uint64_t at)
  {
    uint64_t const before = disk.moment;
    int const emptied = disk.files[i].emptied;
    racing_point(true);
    File const &file = disk.files[i];
    if (file.emptied == emptied || file.data.size() <= at)
      return;
    for (size_t k = 0; k < at; k++)
      if (file.origin[k].first >= 0) {
        Fate &fate = disk.fates[file.origin[k].first][file.origin[k].second];
        if (fate.written > before)
          fate.below_a_read_under_way = true;
      }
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
    if (reads_race)
      racing_point();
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
      disk.files[f.file].opened = true;
      open_fds++;
    }
    if (disk.files[f.file].fifo) {
      // The open waits for a writer, and the initial output for the end of
      // what it writes.
      size_t const fi = f.file;
      if (!wait_for([&] { return disk.files[fi].writers > 0; }))
        return false;
      std::string all;
      std::vector<std::pair<int, int>> origins;
      for (;;) {
        File const &ff = disk.files[fi];
        if (!ff.data.empty())
          all += take_fifo(fi, &origins);
        else if (ff.writers == 0) {
          if (f.is_stdin)
            stdin_end = disk.moment;
          break;
        } else if (!wait_for([&] {
                     return !disk.files[fi].data.empty()
                            || disk.files[fi].writers == 0;
                   }))
          return false;
      }
      switch_to(static_cast<int>(i));
      // Every initial output is the end of what was read.
      std::string const part = initial_output(all);
      put(part);
      note_taken(origins, 0, false);
      note_taken(origins, all.size() - part.size(), true);
      if (!s.forever) {
        if (!f.is_stdin)
          open_fds--;
        return true;
      }
      File &file = disk.files[fi];
      file.n_open++;
      f.state = State::reading;
      f.ino = file.ino;
      f.errnum = 0;
      f.pos = 0;
      f.seen_size = 0;
      f.seen_mtime = file.mtime;
      f.seen_mode = mode_of(file);
      f.seen_at = disk.moment;
      return true;
    }
    switch_to(static_cast<int>(i));
    if (reads_race && s.forever && !f.pipe && !disk.files[f.file].pseudo) {
      if (s.from_start)
        return initial_in_pieces(f);
      // An empty file is read like a pipe: there is nothing to race.
      if (!data_of(f).empty())
        return initial_from_the_end(f);
    }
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
    // A pseudo-file's status says 0 after its whole content: the same
    // status later finds it idle, and it is written once.
    f.seen_size = size_of(f);
    f.seen_mtime = file.mtime;
    f.seen_mode = S_IFREG | file.mode;
    f.seen_at = disk.moment;
    if (!f.past_end && !f.pipe)
      f.last = d.substr(size - std::min<uint64_t>(size, kLastKept));
    return true;
  }

  // The initial output of F from line K on, read in pieces from the first
  // byte, or from byte K on, read from there, and what follows it; a
  // racing writer may empty and refill the file.
  bool initial_in_pieces(Operand &f)
  {
    size_t const fi = f.file;
    uint64_t const skip = s.lines || s.count == 0 ? 0 : s.count - 1;
    pass_over(fi, skip);
    std::vector<std::pair<int, int>> origins;
    std::string got;
    read_pieces(fi, skip, &got, &origins);
    std::string const part = s.lines ? model::from_line(got, s.count) : got;
    put(part);
    note_taken(origins, 0, false);
    note_taken(origins, got.size() - part.size(), true);
    return follow_from(f, skip + got.size(), part);
  }

  // The initial output of F's last K lines or bytes, as the reads that find
  // them go: for bytes a seek to K from the end that the end probe found,
  // and a copy forward in pieces; for lines a scan backwards from that end,
  // a block at a time (the first the short end piece, so that every other
  // begins at a multiple of the block size), and a copy forward from the
  // line found.  A racing writer may empty and refill the file between two
  // of those calls.  One "that ends before the end its size promised" (the
  // first read of the bytes, or any block of the scan, comes back short,
  // or the seek from the end finds it below K) is "read through once" from
  // its start, as a pipe is; nothing of it was written yet.
  bool initial_from_the_end(Operand &f)
  {
    size_t const fi = f.file;
    uint64_t const k = s.count;
    // The end, as the probe finds it.
    uint64_t const probed = disk.files[fi].data.size();
    std::string got;  // what is written, in order
    std::vector<std::pair<int, int>> origins;
    uint64_t pos = probed;
    bool through = false;  // read through from the start instead
    if (!s.lines && probed <= k) {
      pos = copy_forward(fi, 0, k, &got, &origins);
    } else if (!s.lines) {
      racing_point(true);  // the seek from the end
      uint64_t const size = disk.files[fi].data.size();
      through = size < k;
      if (!through) {
        uint64_t const from = size - k;
        pass_over(fi, from);
        size_t const want = static_cast<size_t>(std::min<uint64_t>(k, kPiece));
        point_in_a_read(fi, from);
        through = !read_whole(fi, from, want, &got, &origins);
        if (!through)
          pos = copy_forward(fi, from + want, k - want, &got, &origins);
      }
    } else if (k > 0) {
      through = !scan_back(fi, probed, &got, &origins, &pos);
    }
    std::string shown = got;
    if (through) {
      got.clear();
      origins.clear();
      read_pieces(fi, 0, &got, &origins);
      shown = initial_output(got);
      put(shown);
      note_taken(origins, 0, false);
      note_taken(origins, got.size() - shown.size(), true);
      pos = got.size();
    } else {
      put(got);
      note_taken(origins, 0, true);
    }
    // The status is taken after the last read.
    point_in_a_read(fi, pos);
    return follow_from(f, pos, shown);
  }

  // What lies in file I below AT now is passed over, not written: before
  // the part asked for.
  void pass_over(size_t i, uint64_t at)
  {
    File const &file = disk.files[i];
    std::vector<std::pair<int, int>> const before(
      file.origin.begin(), file.origin.begin()
                             + static_cast<std::ptrdiff_t>(
                               std::min<uint64_t>(at, file.origin.size())));
    note_taken(before, 0, false);
  }

  // One read of N bytes of file I at AT, into GOT and ORIGINS: false when
  // the file ends before AT + N.
  bool read_whole(size_t i, uint64_t at, size_t n, std::string *got,
                  std::vector<std::pair<int, int>> *origins)
  {
    File const &file = disk.files[i];
    if (file.data.size() < at + n)
      return false;
    got->append(file.data, static_cast<size_t>(at), n);
    auto const first = file.origin.begin() + static_cast<std::ptrdiff_t>(at);
    origins->insert(origins->end(), first,
                    first + static_cast<std::ptrdiff_t>(n));
    return true;
  }

  // A copy of at most LIMIT bytes of file I from AT on, in pieces, a racing
  // writer before each, appended to GOT and ORIGINS; it stops at the end
  // of the file.  Returns the point it reached.
  uint64_t copy_forward(size_t i, uint64_t at, uint64_t limit,
                        std::string *got,
                        std::vector<std::pair<int, int>> *origins)
  {
    while (limit > 0) {
      point_in_a_read(i, at);
      uint64_t const size = disk.files[i].data.size();
      if (at >= size)
        break;
      size_t const n =
        static_cast<size_t>(std::min<uint64_t>({kPiece, limit, size - at}));
      read_whole(i, at, n, got, origins);
      at += n;
      limit -= n;
    }
    return at;
  }

  // The scan of file I backwards from PROBED for the last lines asked for, and
  // the copy forward from the line found, into GOT and ORIGINS; *POS the
  // point the copy reached.  False when a block comes back short.
  bool scan_back(size_t i, uint64_t probed, std::string *got,
                 std::vector<std::pair<int, int>> *origins, uint64_t *pos)
  {
    uint64_t left = s.count;
    size_t block = static_cast<size_t>(probed % kPiece);
    if (block == 0)
      block = kPiece;
    uint64_t at = probed - block;
    int const emptied = disk.files[i].emptied;
    for (bool first = true;; first = false) {
      // Emptied now, the file has lost what lies below the block before.
      point_in_a_read(i, at + block);
      std::string b;
      std::vector<std::pair<int, int>> from;
      if (!read_whole(i, at, block, &b, &from))
        return false;
      // An unterminated last line is one of the lines asked for.
      if (first && b.back() != '\n')
        left--;
      for (size_t n = block; n != 0;) {
        size_t const nl = b.rfind('\n', n - 1);
        if (nl == std::string::npos)
          break;
        n = nl;
        if (left-- == 0) {
          // Before the part asked for, unless the file was emptied during
          // the scan: then only the window below the point reached lets
          // the lines before go.
          if (disk.files[i].emptied == emptied)
            pass_over(i, at + nl + 1);
          got->append(b, nl + 1, std::string::npos);
          origins->insert(origins->end(),
                          from.begin() + static_cast<std::ptrdiff_t>(nl + 1),
                          from.end());
          *pos =
            copy_forward(i, at + block, probed - (at + block), got, origins);
          return true;
        }
      }
      if (at == 0) {
        // Fewer lines than asked for: the whole of it, from its start.
        *pos = copy_forward(i, 0, probed, got, origins);
        return true;
      }
      at -= kPiece;
      block = kPiece;
    }
  }

  // F followed from POS, where its initial output, which wrote SHOWN, left
  // it.  A file that "became shorter while its initial output was written"
  // is "reported as truncated in the same way and read again from its
  // start", and what it holds past the point read is read now.  Last the
  // bytes before the point read are read, which following tells a rewrite
  // by: when they are not the last ones written, the file was emptied and
  // written again meanwhile, and is told as truncated and read again from
  // its start too.
  bool follow_from(Operand &f, uint64_t pos, std::string const &shown)
  {
    size_t const fi = f.file;
    File &file = disk.files[fi];
    file.n_open++;
    f.state = State::reading;
    f.ino = file.ino;
    f.errnum = 0;
    f.pos = pos;
    // The status now: what following starts from.
    uint64_t const size = file.data.size();
    f.seen_size = static_cast<int64_t>(size);
    f.seen_mtime = file.mtime;
    f.seen_mode = S_IFREG | file.mode;
    f.seen_at = disk.moment;
    uint64_t const skip = s.count > 0 ? s.count - 1 : 0;
    bool const start_past_end = s.from_start && !s.lines && f.pos == skip;
    if (size < f.pos && (size == 0 || start_past_end)) {
      // Empty, as a pseudo-file says it is, or shorter than the start
      // asked for: following begins at the end it had.
      f.past_end = true;
      return true;
    }
    f.last = shown.substr(shown.size() - std::min(shown.size(), kLastKept));
    if (size < f.pos) {
      say(f.display + ": file truncated");
      rereads[fi]++;
      f.pos = 0;
      f.last.clear();
    }
    if (size > f.pos || f.pos == 0)
      read_on(f);
    if (ended)
      return false;
    point_in_a_read(fi, f.pos);
    std::string const &d = disk.files[fi].data;
    uint64_t const kept = std::min<uint64_t>(f.pos, kLastKept);
    if (d.size() < f.pos) {
      f.last.clear();
      return true;
    }
    std::string const now = d.substr(f.pos - kept, kept);
    size_t const k = std::min<size_t>(f.last.size(), now.size());
    bool const same =
      now.compare(now.size() - k, k, f.last, f.last.size() - k, k) == 0;
    f.last = now;
    if (!same) {
      say(f.display + ": file truncated");
      rereads[fi]++;
      f.pos = 0;
      f.last.clear();
      read_on(f);
      if (ended)
        return false;
    }
    return true;
  }

  // --- the loop ----------------------------------------------------------

  // What stands now where the last bytes read from F stood: the same, a
  // rewrite, or a hole (zeros where data stood: a writer that does not
  // append wrote on past a truncation).
  enum class Kept { same, rewritten, hole };
  Kept kept_bytes_now(Operand const &f)
  {
    // Without an answer the file is taken as not rewritten.
    if (f.last.empty() || disk.files[f.file].fail_reads)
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
    file.let_go = ++disk.moment;
    open_fds--;
    disk.release(f.file);
  }

  void install(Operand &f, size_t file)
  {
    // Read from its first byte: what it holds comes out again if it was
    // shown before.
    rereads[file]++;
    disk.files[file].opened = true;
    f.state = State::reading;
    f.file = file;
    f.ino = disk.files[file].ino;
    f.errnum = 0;
    f.pos = 0;
    f.last.clear();
    f.seen_size = -1;
    f.seen_mtime = disk.files[file].mtime;
    f.seen_at = disk.moment;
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
    // The open, and the status of what it opened; OPENED when the open
    // itself worked.
    bool opened = false;
    auto open_name = [&](size_t *file) {
      opened = false;
      // A descriptor is taken before the name is looked up.
      if (static_cast<int>(open_fds) >= room)
        return EMFILE;
      auto it = disk.names.find(f.name);
      if (it == disk.names.end())
        return ENOENT;
      if ((disk.files[it->second].mode & 0444) == 0)
        return EACCES;
      opened = true;
      *file = it->second;
      return disk.files[it->second].fail_status ? EIO : 0;
    };
    size_t file = 0;
    int e = open_name(&file);
    bool const had = f.state == State::reading;
    bool old_open = had;
    auto classify = [&](int errnum) {
      if (errnum != 0) {
        // Under --retry a name that cannot be opened is told of once.
        if (s.retry && !opened)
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
      if (named == nullptr || named->fail_status || named->ino == f.ino)
        return false;
      drain(i);
      if (ended)
        return false;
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
    f.told = s.retry && e != 0 && !opened;
    if (what == "inaccessible" || what == "failed"
        || what == "still failing") {
      if (old_open)
        drain(i);
      if (ended)
        return false;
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
        disk.files[file].opened = true;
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
        if (ended)
          return false;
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
    File const &now = disk.files[f.file];
    if (now.fifo)
      return turn_fifo(i, installed);
    if (now.fail_status) {
      f.state = State::waiting;
      f.errnum = EIO;
      say(f.display + ": " + strerror(EIO));
      close_file(f);
      return 0;
    }
    int64_t const size = size_of(f);
    mode_t const mode = S_IFREG | now.mode;
    Nanos const mtime = now.mtime;
    uint64_t const polled_at = disk.moment;
    bool const seen = f.seen_size == size
                      || f.pos == static_cast<uint64_t>(size);
    if (f.seen_mode == mode && f.seen_mtime == mtime && seen) {
      bool const due = recheck_due(f, f.unchanged++);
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
    if (reads_race)
      racing_point(true);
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
    f.seen_mtime = mtime;
    f.seen_at = polled_at;
    f.seen_mode = mode;
    f.past_end = false;
    f.unchanged = 0;
    f.pauses_at_change = n_pauses;
    if (past) {
      f.pos = static_cast<uint64_t>(old_size);
      f.last.clear();
    } else if (truncated) {
      say(f.display + ": file truncated");
      rereads[f.file]++;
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

  // The turn of a FIFO followed: polled by its status, whose time a write
  // changes, and read, when it changed, of all it holds.
  // Whether the unchanged poll of F that COUNT such polls in a row came
  // before re-checks its name.  Once the watched process has ended every
  // name is checked again.
  bool recheck_due(Operand const &f, uint64_t count) const
  {
    return s.by_name
           && (writer_ended
               || (count >= s.max_unchanged
                   && (s.max_unchanged > 0
                       || f.pauses_at_change != n_pauses)));
  }

  uint64_t turn_fifo(int i, bool *installed)
  {
    Operand &f = ops[i];
    File const &file = disk.files[f.file];
    if (f.seen_mode == mode_of(file) && f.seen_mtime == file.mtime) {
      bool const due = recheck_due(f, f.unchanged++);
      if (due) {
        if (recheck(i))
          *installed = true;
        ops[i].unchanged = 0;
      }
      return 0;
    }
    f.seen_mtime = file.mtime;
    f.seen_mode = mode_of(file);
    f.seen_at = disk.moment;
    f.unchanged = 0;
    f.pauses_at_change = n_pauses;
    switch_to(i);
    std::vector<std::pair<int, int>> origins;
    std::string const bytes = take_fifo(f.file, &origins);
    note_taken(origins, 0, true);
    put(bytes);
    return bytes.size();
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

  // A sleep of the program, or with PAUSE false a wait of the initial
  // pass: the steps that came during it are played.  False when the run
  // ended in it.
  bool sleep(bool pause = true)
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
    stretch_points[next_sleep] = point;
    next_sleep++;
    point = 0;
    while (next_step < script.size()
           && (script[next_step].racy || script[next_step].at <= until)) {
      Step const &st = script[next_step++];
      if (st.racy)
        continue;
      disk.now = std::max(st.at, start);
      disk.apply(st, static_cast<int>(next_step - 1));
      note_below_read(static_cast<int>(next_step - 1));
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
    if (pause)
      n_pauses++;
    return true;
  }

  void run()
  {
    World_setup const &w = c->world;
    disk.setup = &w;
    reads_race = std::any_of(
      c->script.begin(), c->script.end(),
      [](Step const &st) { return st.racy && st.act == Act::truncate; });
    for (auto const &f : w.files) {
      size_t const i = disk.make();
      disk.files[i].data = f.data;
      disk.files[i].origin.assign(f.data.size(), {-1, 0});
      disk.files[i].mode = f.mode;
      disk.files[i].pseudo = f.pseudo;
      disk.files[i].fifo = f.fifo;
      disk.name(f.name, i);
    }
    if (w.stdin_kind != World_setup::Stdin::none) {
      stdin_file = disk.make();
      disk.files[stdin_file].data = w.stdin_data;
      disk.files[stdin_file].origin.assign(w.stdin_data.size(), {-1, 0});
      disk.files[stdin_file].n_open = 1;
      if (w.stdin_kind == World_setup::Stdin::fifo) {
        disk.files[stdin_file].fifo = true;
        disk.files[stdin_file].writers = 1;
        disk.name(kStdinFifo, stdin_file);
      }
    }
    if (s.operands.empty())
      s.operands.push_back("-");
    bool has_stdin = false;
    for (auto const &name : s.operands) {
      Operand f;
      f.name = name;
      f.is_stdin = name == "-";
      f.display = f.is_stdin ? "standard input" : name;
      f.pipe = f.is_stdin
               && (w.stdin_kind == World_setup::Stdin::pipe
                   || w.stdin_kind == World_setup::Stdin::fifo);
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
    for (size_t i = 0; i < ops.size() && !ended; i++)
      ok = initial(i) && ok;
    if (ended)
      return;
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
      for (size_t i = 0; i < ops.size() && !ended; i++)
        if (turn(static_cast<int>(i), &installed) != 0)
          any_input = true;
      if (ended)
        return;
      last_pass = ++disk.moment;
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
  // The points each stretch of running reached, by the number of sleeps
  // before it.
  std::map<size_t, int> points;
  std::set<std::pair<size_t, int>> cut_points;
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
  // The run is the one the rules make: they must then lose nothing that no
  // window of the manual lets go.
  if (why.empty())
    why = m.outside_the_windows();
  m.stretch_points[m.next_sleep] = m.point;
  return {why, m.trace, m.stretch_points, m.cut_points};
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
    // A place after a wait the program never ended is never reached; -1
    // is before the first wait.
    if (same || s.after_wait + 1 > static_cast<int>(o.sleeps.size()))
      continue;
    groups.push_back({i, static_cast<size_t>(s.after_wait + 1), -1});
  }
  for (auto &g : groups)
    for (size_t i = g.first;
         i < script.size() && script[i].racy
         && script[i].after_wait == script[g.first].after_wait
         && script[i].after_calls == script[g.first].after_calls;
         i++)
      g.cuts = g.cuts || script[i].act == Act::truncate;
  return groups;
}

// Tries the placements of the racing groups from K on, the groups before
// K placed as RACING says.  A group may come at any point its stretch
// reaches with the groups before it placed, or at the next wait: a point
// past the stretch's last is the same as the wait.
bool try_placements(Case const &c, Outcome const &o,
                    std::vector<Model::Racing> &racing, size_t k,
                    Trial const &with_k_at_wait, size_t *tried, Trial *found)
{
  if (k == racing.size())
    return false;
  auto const it = with_k_at_wait.points.find(racing[k].stretch);
  int const reached = it == with_k_at_wait.points.end() ? 0 : it->second;
  for (int p = 0; p < reached; p++) {
    if (!racing[k].cuts
        && with_k_at_wait.cut_points.count({racing[k].stretch, p}) != 0)
      continue;
    racing[k].point = p;
    for (size_t later = k + 1; later < racing.size(); later++)
      racing[later].point = -1;
    ++*tried;
    Trial const t = try_rules(c, o, racing);
    if (t.why.empty()) {
      *found = t;
      return true;
    }
    if (try_placements(c, o, racing, k + 1, t, tried, found))
      return true;
  }
  // Then at the wait.
  for (size_t later = k; later < racing.size(); later++)
    racing[later].point = -1;
  return try_placements(c, o, racing, k + 1, with_k_at_wait, tried, found);
}

}  // namespace

Verdict judge(Case const &c, Outcome const &o)
{
  std::vector<Model::Racing> racing = racing_groups(c, o);
  if (racing.size() > 2)
    racing.resize(2);
  Trial const first = try_rules(c, o, racing);
  if (first.why.empty())
    return {true, "", first.trace};
  size_t tried = 1;
  Trial found;
  if (try_placements(c, o, racing, 0, first, &tried, &found))
    return {true, "", found.trace};
  std::string why = first.why;
  if (tried > 1)
    why += "(and no other of " + std::to_string(tried)
           + " placements of the racing steps matches)\n";
  return {false, why, first.trace};
}

}  // namespace explorer
