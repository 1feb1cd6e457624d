// writer.cc: the cases, drawn from a seed.  The writer keeps its own idea
// of each name's size, so that its rewrites, truncations and rotations are
// the ones real writers make; whatever it does, the judge learns only from
// the script.
#include "writer.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace explorer {
namespace {

struct Draw {
  std::mt19937_64 rng;
  uint64_t seq = 0;  // numbers the lines, so that every write is its own

  size_t below(size_t n)
  {
    return static_cast<size_t>(rng() % n);
  }
  bool chance(int percent)
  {
    return below(100) < static_cast<size_t>(percent);
  }
};

// N bytes of lines that say which write they belong to, the last one cut
// where N ends.
std::string lines(Draw &d, char const *tag, size_t n)
{
  std::string s;
  while (s.size() < n) {
    std::string line = std::string(tag) + ":" + std::to_string(++d.seq) + ":";
    size_t const letters = d.below(30);
    for (size_t k = 0; k < letters; k++)
      line += static_cast<char>('a' + d.below(26));
    line += '\n';
    s += line;
  }
  s.resize(n);
  return s;
}

// What the writer knows of a name.
struct Known {
  bool exists = false;
  size_t size = 0;
  bool readable = true;
  int generation = 0;
  bool zeros = false;  // it may hold zero bytes: reserved space, a hole
};

// The forms of the world that few cases reach by chance.  The seeds take
// them in turn, so that every run of a few hundred seeds (under emulation,
// under AddressSanitizer) meets each of them many times; the seeds between
// draw every form by chance alone.
enum class Form {
  any,
  fifo_operand,    // a FIFO among the operands, or alone
  fifo_at_limit,   // the same by name with no descriptor to spare
  pseudo_file,     // a pseudo-file among the operands
  stdin_fifo,      // standard input a FIFO whose writer comes late
  becomes_fifo,    // by name, a followed name comes to mean a FIFO
  emptied_in_read  // a file emptied and refilled while a read is under way
};

Form form_of(uint64_t seed)
{
  Form const turns[] = {
    Form::any,          Form::fifo_operand,   Form::any, Form::fifo_at_limit,
    Form::any,          Form::pseudo_file,    Form::any, Form::stdin_fifo,
    Form::becomes_fifo, Form::emptied_in_read};
  return turns[seed % (sizeof turns / sizeof turns[0])];
}

std::string fmt_ms(Nanos t)
{
  char buf[32];
  snprintf(buf, sizeof buf, "%.3fms", static_cast<double>(t) / 1e6);
  return buf;
}

}  // namespace

std::string describe(Step const &s)
{
  std::string const at =
    s.racy ? "call " + std::to_string(s.after_calls) + " after wait "
               + std::to_string(s.after_wait) + " (racing the polls): "
           : "t=" + fmt_ms(s.at) + " ";
  switch (s.act) {
  case Act::write:
    return at + "write " + s.name + " " + std::to_string(s.data.size())
           + " bytes "
           + (s.append ? std::string("at its end")
                       : "at " + std::to_string(s.offset));
  case Act::truncate:
    return at + "truncate " + s.name + " to " + std::to_string(s.size);
  case Act::reserve:
    return at + "fallocate " + s.name + " to " + std::to_string(s.size);
  case Act::map_fill:
    return at + "fill " + s.name + " through a mapping, "
           + std::to_string(s.data.size()) + " bytes at "
           + std::to_string(s.offset);
  case Act::rename: return at + "rename " + s.name + " to " + s.name2;
  case Act::unlink: return at + "unlink " + s.name;
  case Act::link: return at + "link " + s.name + " as " + s.name2;
  case Act::create: return at + "create " + s.name;
  case Act::make_fifo: return at + "mkfifo " + s.name;
  case Act::chmod: {
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(s.mode));
    return at + "chmod " + mode + " " + s.name;
  }
  case Act::pseudo_change:
    return at + s.name + " now reads " + std::to_string(s.data.size())
           + " bytes, its status the same";
  case Act::fifo_open: return at + "a writer opens " + s.name;
  case Act::fifo_close: return at + "the writer closes " + s.name;
  case Act::fail_reads: return at + "reads of " + s.name + " fail (EIO)";
  case Act::fail_status:
    return at + "status calls on " + s.name + " fail (EIO)";
  case Act::heal: return at + s.name + " reads again";
  case Act::reader_leaves: return at + "standard output's reader leaves";
  case Act::process_end:
    return at + "the process of --pid ends"
           + (s.zombie ? " (a zombie until reaped)" : "");
  case Act::interrupt: return at + "SIGTERM from outside";
  }
  return at + "?";
}

Case draw_case(uint64_t seed)
{
  Draw d;
  d.rng.seed(seed);
  Case c;
  c.seed = seed;
  c.argv = {"rendle"};
  World_setup &w = c.world;
  Form const form = form_of(seed);
  bool const fifo_form = form == Form::fifo_operand
                         || form == Form::fifo_at_limit;

  // The settings.
  int follow = static_cast<int>(d.below(10));  // 0, 1: no following
  // By descriptor 2 to 5, by name 6 to 9.
  if (form == Form::fifo_at_limit || form == Form::becomes_fifo)
    follow = 6 + follow % 4;
  else if (form == Form::stdin_fifo)
    follow = 2 + follow % 4;
  else if (form != Form::any && form != Form::pseudo_file)
    follow = 2 + follow % 8;
  bool const following = follow >= 2;
  bool const by_name = following && follow >= 6;
  bool const retry = following && d.chance(30);
  bool const pid = following && d.chance(30);
  uintmax_t const limit = d.below(7);
  bool const limit_given = d.chance(75);
  double const interval = d.chance(50) ? 0.05 : 0.01;

  size_t n_operands = 1 + d.below(4);
  // A FIFO followed by name, or beside --pid, is polled beside another.
  if (fifo_form && n_operands == 1 && (by_name || pid))
    n_operands = 2;
  std::vector<std::string> operands;
  bool stdin_used = false;
  for (size_t i = 0; i < n_operands; i++) {
    std::string name = std::string(1, static_cast<char>('a' + i)) + ".log";
    // Standard input among them, now and then; by name it is refused.
    bool const stdin_drawn = d.chance(by_name ? 2 : 12);
    if (!stdin_used
        && (form == Form::stdin_fifo ? i == n_operands - 1
            : form == Form::any      ? stdin_drawn
                                     : false)) {
      name = "-";
      stdin_used = true;
    }
    operands.push_back(name);
  }

  // Now and then the file is emptied while its initial output is read: in
  // pieces from where it starts, as -n +K and -c +K read it, or from K
  // before the end, or backwards a block at a time, as -c K and -n K do.
  // The seeds of that form take in turn a poll's read, the initial output
  // from the start and, twice as often, from the end, which has more
  // places to race.
  uint64_t const emptied_turn = seed / 10 % 4;
  bool const in_initial_output = form == Form::emptied_in_read
                                 && emptied_turn != 0;
  // From the end, lines and bytes in turn.
  uint64_t const unit = !in_initial_output  ? d.below(10)
                        : emptied_turn == 1 ? 4 * d.below(2)
                                            : 4 * (emptied_turn - 2);
  size_t count_drawn = 10;
  bool plus = false;
  if (unit < 8) {
    char const *opt = unit < 4 ? "-n" : "-c";
    plus = in_initial_output ? emptied_turn == 1 : d.chance(35);
    size_t k = d.chance(80) || in_initial_output ? d.below(25)
                                                 : 100 + d.below(3000);
    // From the end, often more than one block's worth.
    if (in_initial_output && !plus && d.chance(50))
      k = unit < 4 ? 25 + d.below(200) : 1000 + d.below(4000);
    // A FIFO's initial output is waited for only when it shows something.
    if ((fifo_form || form == Form::stdin_fifo) && k == 0)
      k = 1;
    count_drawn = k;
    c.argv.push_back(opt);
    c.argv.push_back((plus ? "+" : "") + std::to_string(k));
  }
  if (d.chance(10))
    c.argv.push_back("-q");
  else if (d.chance(10))
    c.argv.push_back("-v");
  if (following) {
    char const *const forms_d[] = {"-f", "--follow", "--follow=descriptor"};
    char const *const forms_n[] = {"-F", "--follow=name"};
    c.argv.push_back(by_name ? forms_n[d.below(2)] : forms_d[d.below(3)]);
    if (retry && !(by_name && c.argv.back() == std::string("-F")))
      c.argv.push_back("--retry");
    if (pid)
      c.argv.push_back("--pid=" + std::to_string(kWriterPid));
    char sbuf[32];
    snprintf(sbuf, sizeof sbuf, "%g", interval);
    c.argv.push_back("-s");
    c.argv.push_back(sbuf);
    if (limit_given)
      c.argv.push_back("--max-unchanged-stats=" + std::to_string(limit));
  }
  // "rendle - FILE" is the one-argument count syntax: "--" keeps "-" an
  // operand.
  if (c.argv.size() == 1 && operands.size() == 2 && operands[0] == "-")
    c.argv.push_back("--");
  for (auto const &o : operands)
    c.argv.push_back(o);

  // The world at the start.
  std::map<std::string, Known> known;
  for (auto const &o : operands) {
    if (o == "-") {
      bool const pipe = d.chance(40) || form == Form::stdin_fifo;
      w.stdin_kind = pipe ? World_setup::Stdin::pipe
                          : World_setup::Stdin::file;
      w.stdin_data = lines(d, "in", d.below(2000));
      continue;
    }
    if (d.chance(8) && form == Form::any)
      continue;  // missing at the start
    Initial_file f;
    f.name = o;
    bool const empty = d.chance(15);
    // From the end, mostly longer than the count of bytes, so that it is
    // sought from its end.
    size_t const longer = in_initial_output && w.files.empty() && !plus
                              && unit >= 4 && d.chance(80)
                            ? count_drawn + 1 + d.below(3000)
                            : 0;
    f.data = in_initial_output && w.files.empty()
               ? lines(d, o.substr(0, 1).c_str(),
                       std::max(longer, 1025 + d.below(5000)))
             : empty ? ""
                     : lines(d, o.substr(0, 1).c_str(), 1 + d.below(3000));
    known[o] = {true, f.data.size(), true, 0};
    w.files.push_back(f);
  }
  uint64_t const out = d.below(40);
  w.out = out < 23   ? Out_kind::file
          : out < 27 ? Out_kind::terminal
          : out < 31 ? Out_kind::short_writes
          : out < 35 ? Out_kind::pipe
          : out < 39 ? Out_kind::full
                     : Out_kind::closed;
  // The initial output raced from the end is all there is to judge.
  if (in_initial_output && !plus
      && (w.out == Out_kind::full || w.out == Out_kind::closed))
    w.out = Out_kind::file;
  w.short_limit = 1 + d.below(700);
  w.capacity = d.below(6000);
  w.sigpipe_ignored = d.chance(50);
  uint64_t const grain = d.below(4);
  w.grain = grain < 2    ? Mtime_grain::exact
            : grain == 2 ? Mtime_grain::four_ms
                         : Mtime_grain::second;
  w.reuse_inodes = d.chance(50);
  w.open_delay = d.chance(20) ? 200000 : 0;
  if (d.chance(20)) {
    w.fd_room = static_cast<int>(w.files.size());
    // Where the writer races a re-check that has no descriptor to spare.
    if (d.chance(70))
      w.grain = Mtime_grain::exact;
  }
  w.writer_is_child = d.chance(30);

  // Now and then the last operand that exists is a FIFO, read to its end
  // at the start: its writer comes, writes, and goes, and comes back later.
  // Beside another operand it is polled; alone, followed by descriptor,
  // it is waited for in read.
  Draw odd;
  odd.rng.seed(seed ^ 0x9e3779b97f4a7c15);
  std::string fifo;
  bool const fifo_alone = !by_name && !pid && operands.size() == 1;
  bool const fifo_drawn = d.chance(15);
  if (following && (operands.size() >= 2 || fifo_alone) && count_drawn > 0
      && (form == Form::any ? fifo_drawn : fifo_form))
    for (auto &f : w.files)
      fifo = f.name;
  if (!fifo.empty()) {
    for (auto &f : w.files)
      if (f.name == fifo) {
        f.fifo = true;
        f.data.clear();
      }
    w.grain = Mtime_grain::exact;
    w.out = Out_kind::file;
    // By name, at the descriptor limit, the idle re-checks of the FIFO
    // must keep its only reader open while its writer holds it.
    bool const at_limit = odd.chance(50);
    if (by_name
        && (form == Form::any ? at_limit : form == Form::fifo_at_limit))
      w.fd_room = static_cast<int>(w.files.size());
  }

  // Now and then another operand is a pseudo-file of the kernel's: its
  // status says size 0 and never moves, whatever it reads as, and what it
  // reads as changes with no writer.  Drawn from a stream of its own, so
  // that the other cases stay as they were.
  std::string pseudo;
  bool const pseudo_drawn = odd.chance(12);
  if (form == Form::any ? pseudo_drawn : form == Form::pseudo_file) {
    std::vector<Initial_file *> regular;
    for (auto &f : w.files)
      if (!f.fifo)
        regular.push_back(&f);
    if (!regular.empty()) {
      Initial_file &f = *regular[odd.below(regular.size())];
      f.pseudo = true;
      pseudo = f.name;
      known.erase(f.name);
    }
  }

  if (!following)
    return c;

  // The script.
  Nanos const tick = static_cast<Nanos>(interval * 1e9);
  Nanos t = tick / 2;
  int const n_steps = 3 + static_cast<int>(d.below(30));
  std::vector<std::string> names;
  for (auto const &o : operands)
    if (o != "-" && o != fifo && o != pseudo)
      names.push_back(o);
  // A session of the writer of the FIFO NAME from T on: it opens it,
  // writes a line or a few, tagged TAG, and closes it; drawn from DRAW, its
  // pauses from PAUSES.
  auto fifo_session = [&](std::string const &name, Draw &draw, Draw &pauses,
                          char const *tag, bool opens = true) {
    Step s;
    s.name = name;
    s.at = t;
    s.act = Act::fifo_open;
    if (opens)
      c.script.push_back(s);
    int const n = 1 + static_cast<int>(draw.below(3));
    for (int k = 0; k < n; k++) {
      t += tick / 4
           + static_cast<Nanos>(draw.below(static_cast<size_t>(tick)));
      // Now and then it pauses past the idle re-checks.
      if (pauses.chance(40))
        t += tick * static_cast<Nanos>(limit + 2);
      s.at = t;
      s.act = Act::write;
      s.data = lines(draw, tag, 1 + draw.below(120));
      c.script.push_back(s);
    }
    t += tick / 4;
    s.at = t;
    s.act = Act::fifo_close;
    s.data.clear();
    c.script.push_back(s);
  };
  if (!fifo.empty())
    fifo_session(fifo, d, odd, "F");
  std::set<std::string> emptied_in_read;
  if (in_initial_output) {
    // Past the opening calls (a probe of standard output or of the
    // watched process, the open and its status), the reads: between two,
    // mostly.
    Initial_file const &first = w.files.front();
    size_t const pieces = (first.data.size() + 1023) / 1024;
    Step cut;
    cut.name = first.name;
    cut.act = Act::truncate;
    cut.size = 0;
    cut.racy = true;
    cut.after_wait = -1;
    // -c +K seeks first.  From the end, past the flush of a warning
    // (--retry following a descriptor), the look at the --pid process, the
    // open, its status and the probes of the offsets, come the seek from
    // the end and the copy forward, or the scan backwards (a seek and a
    // read a block) and the copy forward.
    // The header, on a terminal, is written at once.
    bool const quiet = std::find(c.argv.begin(), c.argv.end(), "-q")
                       != c.argv.end();
    bool const verbose = std::find(c.argv.begin(), c.argv.end(), "-v")
                         != c.argv.end();
    bool const header_written = w.out == Out_kind::terminal
                                && (verbose || (n_operands > 1 && !quiet));
    size_t const before_end = 5 + (retry && !by_name ? 1 : 0) + (pid ? 1 : 0)
                              + (header_written ? 1 : 0);
    size_t const size = first.data.size();
    uint64_t const k = count_drawn;
    size_t const blocks = std::min<size_t>(pieces, k * 22 / 1024 + 1);
    size_t const first_read = !plus ? before_end : unit < 4 ? 4 : 5;
    size_t const calls = plus       ? pieces + 2
                         : unit < 4 ? 3 * blocks + 2
                         : k < size ? 3 + k / 1024
                                    : 2 + pieces;
    // Bytes from the end: at the seek from the end, refilled short of the
    // count (the seek fails), or at the first read, refilled short of
    // where it reads to (it comes back short); either way the file is read
    // through from its start instead.
    // The seeds of bytes from the end take those places in turn.
    uint64_t const where = !plus && unit >= 4 && k < size ? seed / 40 % 3 : 2;
    bool const at_seek = where == 0 && k > 1;
    bool const at_read = where == 1;
    cut.after_calls = static_cast<int>(first_read
                                       + (at_seek   ? 0
                                          : at_read ? 1
                                                    : d.below(calls)));
    c.script.push_back(cut);
    Step refill = cut;
    refill.act = Act::write;
    // Past every point the read may reach, or short of all but the first;
    // from the end, anywhere short of where a read may come.
    // At the first read, short of its end, and longer than the count
    // where it can be, so that the start of what it holds is not written.
    size_t const count = static_cast<size_t>(k);
    size_t const reach = at_read ? size - count + std::min<size_t>(count, 1024)
                                 : 0;
    size_t const short_of_read =
      count + 1 < reach ? count + 1 + d.below(reach - count - 1)
                        : 1 + d.below(std::max<size_t>(reach, 2) - 1);
    bool const past = d.chance(plus ? 50 : at_seek || at_read ? 15 : 40);
    size_t const refilled = past      ? size + 1 + d.below(2000)
                            : plus    ? 1 + d.below(1024)
                            : at_seek ? 1 + d.below(count - 1)
                            : at_read ? short_of_read
                                      : 1 + d.below(size + 64);
    refill.data = lines(d, first.name.substr(0, 1).c_str(), refilled);
    c.script.push_back(refill);
    known[first.name].size = refill.data.size();
    emptied_in_read.insert(first.name);
  }
  // Now and then standard input is a FIFO, opened by the shell once its
  // writer came: that writer writes on a while before it closes it, and the
  // initial output waits for its end; a later writer's words are never
  // read.  Drawn from a stream of its own, so that the other cases stay as
  // they were.
  Draw late_stdin;
  late_stdin.rng.seed(seed ^ 0x94d049bb133111eb);
  bool const stdin_fifo_drawn = late_stdin.chance(60);
  // Not before a FIFO operand, whose writer would have come and gone while
  // the initial output waited for the end of standard input.
  bool const stdin_fifo =
    stdin_used && count_drawn > 0 && fifo.empty()
    && w.stdin_kind == World_setup::Stdin::pipe
    && (form == Form::any ? stdin_fifo_drawn : form == Form::stdin_fifo);
  if (stdin_fifo) {
    w.stdin_kind = World_setup::Stdin::fifo;
    w.out = Out_kind::file;
    fifo_session(kStdinFifo, late_stdin, late_stdin, "I", false);
  }
  // Up to two steps, or groups of steps, race the program's polls.
  // Only where modification times are exact, since the judge knows the
  // time of a racing step only to within a stretch of running.
  // Under --max-unchanged-stats=0 a name is checked at every idle poll: a
  // writer racing those checks is worth drawing often.
  bool const checks_every_idle_poll = by_name && limit_given && limit == 0;
  if (checks_every_idle_poll && fifo.empty() && d.chance(70))
    w.grain = Mtime_grain::exact;
  if (form == Form::emptied_in_read)
    w.grain = Mtime_grain::exact;
  int racing_left = fifo.empty() && !stdin_fifo
                        && w.grain == Mtime_grain::exact
                        && (w.fd_room > 0 || checks_every_idle_poll
                            || d.chance(60) || form == Form::emptied_in_read)
                      ? 2
                      : 0;
  // A name that comes to mean a FIFO is told by its modification times.
  if (form == Form::becomes_fifo || in_initial_output)
    racing_left = 0;
  // Racing steps come in the script in the order of their places.
  int last_wait = 0, last_calls = 0;
  auto race = [&](Step *step, int wait) {
    step->racy = true;
    step->after_wait = std::max(wait, last_wait);
    // Mostly early in the stretch, where the polls and re-checks are.
    step->after_calls = 1 + static_cast<int>(d.below(1 + d.below(15)));
    if (step->after_wait == last_wait)
      step->after_calls = std::max(step->after_calls, last_calls);
    last_wait = step->after_wait;
    last_calls = step->after_calls;
  };
  auto wait_of = [&] {
    return static_cast<int>(std::max<Nanos>(t / tick - 1, 0));
  };
  for (int i = 0; i < n_steps && (!names.empty() || !fifo.empty()); i++) {
    Nanos const gaps[] = {tick / 5,     tick / 2, tick,
                          tick * 3 / 2, tick * 3, tick * 7};
    t += gaps[d.below(6)] + static_cast<Nanos>(d.below(1000)) * 1000;
    if (!fifo.empty()
        && (names.empty() || d.chance(15)
            || (w.fd_room > 0 && odd.chance(30)))) {
      fifo_session(fifo, d, odd, "F");
      continue;
    }
    std::string const name = names[d.below(names.size())];
    Known &k = known[name];
    Step s;
    s.at = t;
    s.name = name;
    // A file emptied and written again while a read of it is under way: a
    // long write comes at the start of a stretch of running, so that the
    // poll reads it in several pieces, and the truncation and the new
    // writes race that read.
    bool const cut_drawn = d.chance(3) || form == Form::emptied_in_read;
    // Only the file the program has followed since the start.
    if (racing_left == 2 && k.exists && k.generation == 0 && k.readable
        && !k.zeros && cut_drawn) {
      std::string const tag = name.substr(0, 1);
      s.data = lines(d, tag.c_str(), 1025 + d.below(5000));
      s.racy = true;
      s.after_wait = wait_of();
      s.after_calls = 1;
      c.script.push_back(s);
      size_t const pieces = (s.data.size() + 1023) / 1024;
      Step cut = s;
      cut.act = Act::truncate;
      cut.size = 0;
      cut.data.clear();
      // Past the polls of the operands before it, its own and the look at
      // the bytes last read, the reads: between two of them, mostly.
      size_t const before = static_cast<size_t>(
        std::find(operands.begin(), operands.end(), name) - operands.begin());
      cut.after_calls = static_cast<int>(before + 3 + d.below(pieces + 2));
      c.script.push_back(cut);
      // Mostly past every point the read may have reached.
      size_t const past = k.size + s.data.size();
      Step refill = cut;
      refill.act = Act::write;
      refill.data =
        lines(d, tag.c_str(),
              d.chance(70) ? past + 1 + d.below(2000) : 1 + d.below(past));
      c.script.push_back(refill);
      k.size = refill.data.size();
      last_wait = cut.after_wait;
      last_calls = cut.after_calls;
      racing_left = 0;
      // The steps that follow may come before it: none leaves zero bytes
      // under the name, which a read takes for space reserved, not data.
      emptied_in_read.insert(name);
      continue;
    }
    uint64_t const what = d.below(100);
    if (!k.exists) {
      s.act = Act::create;
      c.script.push_back(s);
      k = {true, 0, true, k.generation + 1};
      if (d.chance(70)) {
        s.act = Act::write;
        s.data = lines(d, name.substr(0, 1).c_str(), 1 + d.below(300));
        k.size = s.data.size();
        c.script.push_back(s);
      }
      continue;
    }
    if (what < 50) {
      s.act = Act::write;
      size_t const sizes[] = {1, 7, 16, 48, 300, 1500};
      s.data =
        lines(d, name.substr(0, 1).c_str(), sizes[d.below(6)] + d.below(3));
      k.size += s.data.size();
      if (racing_left > 0 && d.chance(25)) {
        race(&s, wait_of());
        racing_left--;
      }
    } else if (what < 58) {
      // A rewrite: shorter, the same size, or longer than before.
      size_t const kinds[] = {k.size / 2, k.size, k.size + 20 + d.below(500)};
      size_t const n = std::max<size_t>(1, kinds[d.below(3)]);
      s.act = Act::truncate;
      s.size = 0;
      c.script.push_back(s);
      s.act = Act::write;
      s.data = lines(d, name.substr(0, 1).c_str(), n);
      k.size = n;
      k.zeros = false;
    } else if (what < 63) {
      // Copy-and-truncate.
      s.act = Act::truncate;
      s.size = 0;
      k.size = 0;
      k.zeros = false;
    } else if (what < 67 && k.size > 0) {
      // The trailer rewritten in place.
      size_t const n = std::min<size_t>(k.size, 1 + d.below(40));
      s.act = Act::write;
      s.append = false;
      s.offset = k.size - n;
      s.data = lines(d, "T", n);
    } else if (what < 70 && emptied_in_read.count(name) == 0) {
      // Space reserved (by ftruncate or fallocate) and filled in place, in
      // order, at once or over later steps.
      size_t const n = 2 + d.below(200);
      k.zeros = true;
      s.act = d.chance(50) ? Act::reserve : Act::truncate;
      s.size = k.size + n;
      c.script.push_back(s);
      size_t const first = d.chance(50) ? n : 1 + d.below(n - 1);
      std::string const fill = lines(d, "M", n);
      s.act = Act::map_fill;
      s.offset = k.size;
      s.data = fill.substr(0, first);
      if (first < n) {
        s.at = t + (d.chance(50) ? 0 : gaps[d.below(4)]);
        c.script.push_back(s);
        t = s.at + gaps[d.below(4)];
        s.at = t;
        s.offset = k.size + first;
        s.data = fill.substr(first);
      }
      k.size += n;
    } else if (what < 73 && k.size > 0 && emptied_in_read.count(name) == 0) {
      // Copy-and-truncate under a writer that does not append: it writes
      // on at its own offset, past a hole.
      s.act = Act::truncate;
      s.size = 0;
      c.script.push_back(s);
      if (d.chance(50)) {
        t += gaps[d.below(4)];
        s.at = t;
      }
      s.act = Act::write;
      s.append = false;
      s.offset = k.size;
      s.data = lines(d, name.substr(0, 1).c_str(), 1 + d.below(200));
      k.size += s.data.size();
      k.zeros = true;
    } else if (what < 78 && k.generation < 4) {
      // Rotation: the old file keeps its writer for a step or two.
      std::string const old = name + "." + std::to_string(k.generation + 1);
      // A racing rotation comes whole, its old file's last words with it.
      bool const racing = racing_left > 0 && d.chance(w.fd_room > 0 ? 90 : 40);
      racing_left -= racing;
      s.act = Act::rename;
      s.name2 = old;
      if (racing)
        race(&s, wait_of());
      c.script.push_back(s);
      if (racing || d.chance(60)) {
        Step late = s;
        late.act = Act::write;
        late.at = racing ? t : t + gaps[d.below(3)];
        late.name = old;
        late.name2.clear();
        late.data = lines(d, name.substr(0, 1).c_str(), 1 + d.below(100));
        c.script.push_back(late);
        t = late.at;
      }
      s = Step{};
      s.at = t;
      s.name = name;
      s.act = Act::create;
      s.racy = racing;
      s.after_wait = c.script.back().after_wait;
      s.after_calls = c.script.back().after_calls;
      k = {true, 0, true, k.generation + 1};
      bool const every_idle_poll = by_name && limit_given && limit == 0;
      if (!racing && racing_left > 0 && k.generation < 4
          && d.chance(every_idle_poll ? 90 : 40)) {
        // Rotated again while the program takes up the new file, which its
        // writer then writes its last words to; another file keeps the
        // program reading, so that no sleep comes between.
        c.script.push_back(s);
        for (auto const &other : names)
          if (other != name && known[other].exists) {
            Step busy;
            busy.at = t;
            busy.name = other;
            busy.data = lines(d, other.substr(0, 1).c_str(), 1 + d.below(50));
            known[other].size += busy.data.size();
            c.script.push_back(busy);
            break;
          }
        std::string const older = name + "."
                                  + std::to_string(k.generation + 1);
        Step again;
        again.name = name;
        again.act = Act::rename;
        again.name2 = older;
        // The stretch after the wait the first rotation fell in takes the
        // new file up.
        race(&again, static_cast<int>(t / tick));
        c.script.push_back(again);
        again.act = Act::create;
        again.name2.clear();
        c.script.push_back(again);
        racing_left--;
        t += gaps[d.below(3)];
        s = Step{};
        s.at = t;
        s.name = older;
        s.act = Act::write;
        s.data = lines(d, name.substr(0, 1).c_str(), 1 + d.below(100));
        k = {true, 0, true, k.generation + 1};
      }
    } else if (what < 80) {
      s.act = Act::unlink;
      k.exists = false;
    } else if (what < 82) {
      // The disk fails: its reads, with data to read, or its status calls
      // for a while.
      if (d.chance(40)) {
        s.act = Act::fail_reads;
        c.script.push_back(s);
        s.act = Act::write;
        s.data = lines(d, name.substr(0, 1).c_str(), 1 + d.below(50));
        k.size += s.data.size();
      } else {
        s.act = Act::fail_status;
        c.script.push_back(s);
        t += gaps[d.below(5)];
        s.at = t;
        s.act = Act::heal;
      }
    } else if (what < 90) {
      s.act = Act::chmod;
      s.mode = k.readable ? 0 : 0644;
      k.readable = !k.readable;
    } else {
      // A status change alone.
      s.act = Act::chmod;
      s.mode = k.readable ? 0640 : 0;
    }
    c.script.push_back(s);
  }
  // The pseudo-file reads otherwise now and then, as the kernel's do.
  if (!pseudo.empty()) {
    Nanos at = 0;
    for (size_t k = odd.below(5); k > 0; k--) {
      at += tick / 3
            + static_cast<Nanos>(odd.below(static_cast<size_t>(tick)));
      Step s;
      s.at = at;
      s.act = Act::pseudo_change;
      s.name = pseudo;
      s.data = lines(odd, "P", odd.below(400));
      auto it = c.script.begin();
      while (it != c.script.end() && it->at <= s.at)
        ++it;
      c.script.insert(it, s);
    }
    t = std::max(t, at);
  }
  // Now and then, by name, a followed name comes to mean a FIFO: the
  // regular file under it renamed away or removed, or a FIFO renamed over
  // it, and a writer that opens it later.  Drawn from a stream of its own,
  // so that the other cases stay as they were; only where no step races
  // the polls, since the FIFO is told by its modification times.
  Draw late_fifo;
  late_fifo.rng.seed(seed ^ 0xc2b2ae3d27d4eb4f);
  bool const racing_drawn = std::any_of(c.script.begin(), c.script.end(),
                                        [](Step const &s) { return s.racy; });
  bool const becomes_fifo_drawn = late_fifo.chance(20);
  if (by_name && fifo.empty() && !names.empty() && !racing_drawn
      && (form == Form::any ? becomes_fifo_drawn
                            : form == Form::becomes_fifo)) {
    Draw &g = late_fifo;
    w.grain = Mtime_grain::exact;
    w.out = Out_kind::file;
    std::string const name = names[g.below(names.size())];
    Known &k = known[name];
    t += tick + static_cast<Nanos>(g.below(static_cast<size_t>(tick)));
    Step s;
    s.at = t;
    s.name = name;
    uint64_t const how = g.below(3);
    if (how == 2) {
      // Made aside and renamed over the name in one step.
      s.act = Act::make_fifo;
      s.name = name + ".new";
      c.script.push_back(s);
      s.act = Act::rename;
      s.name2 = name;
      c.script.push_back(s);
    } else {
      if (k.exists) {
        s.act = how == 0 ? Act::rename : Act::unlink;
        s.name2 = how == 0 ? name + ".old" : "";
        c.script.push_back(s);
        if (g.chance(50)) {
          t += tick * static_cast<Nanos>(1 + g.below(limit + 2));
          s.at = t;
        }
      }
      s.act = Act::make_fifo;
      s.name2.clear();
      c.script.push_back(s);
    }
    k.exists = false;  // no longer the writer's regular file
    // Its writer comes at once, and the re-check that takes the FIFO up
    // may find it holding data already; or later, now and then past the
    // idle re-checks.  It comes again after it has gone.
    bool at_once = g.chance(40);
    for (size_t n = 1 + g.below(3); n > 0; n--, at_once = false) {
      if (!at_once)
        t += tick / 2 + static_cast<Nanos>(g.below(static_cast<size_t>(tick)))
             + (g.chance(50) ? tick * static_cast<Nanos>(limit + 2) : 0);
      fifo_session(name, g, g, "G");
    }
  }
  // Another writer of standard input's FIFO, after the end was read.
  if (stdin_fifo && late_stdin.chance(50)) {
    t += tick / 2
         + static_cast<Nanos>(late_stdin.below(static_cast<size_t>(tick)));
    fifo_session(kStdinFifo, late_stdin, late_stdin, "J");
  }
  // Whatever it made unreadable it gives back before it goes.
  for (auto &[name, k] : known)
    if (k.exists && !k.readable) {
      Step s;
      s.at = t;
      s.act = Act::chmod;
      s.name = name;
      s.mode = 0644;
      c.script.push_back(s);
    }
  if (w.out == Out_kind::pipe && d.chance(60)) {
    Step s;
    s.at = t / 2 + static_cast<Nanos>(d.below(static_cast<size_t>(t / 2)));
    s.act = Act::reader_leaves;
    // In time order among the others.
    auto it = c.script.begin();
    while (it != c.script.end() && it->at <= s.at)
      ++it;
    c.script.insert(it, s);
  }
  Step end;
  // The watched process may end right after its last act.
  end.at = pid && d.chance(30) ? t
                               : t + tick * static_cast<Nanos>(limit + 3) * 2;
  if (pid) {
    end.act = Act::process_end;
    // A zombie is known for dead through /proc, which needs a descriptor.
    end.zombie = w.fd_room == 0 && d.chance(50);
  } else {
    end.act = Act::interrupt;
  }
  c.script.push_back(end);
  return c;
}

std::string command_text(Case const &c)
{
  std::string s;
  for (auto const &a : c.argv) {
    if (!s.empty())
      s += ' ';
    bool const plain =
      a.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-+=._/")
      == std::string::npos;
    s += plain ? a : "'" + a + "'";
  }
  return s;
}

std::string script_text(Case const &c)
{
  World_setup const &w = c.world;
  std::string s;
  for (auto const &f : w.files)
    s += "  " + f.name + ": " + std::to_string(f.data.size()) + " bytes"
         + (f.fifo ? ", a FIFO" : "") + (f.pseudo ? ", a pseudo-file" : "")
         + "\n";
  if (w.stdin_kind != World_setup::Stdin::none)
    s +=
      std::string("  standard input: ")
      + (w.stdin_kind == World_setup::Stdin::pipe ? "a pipe"
         : w.stdin_kind == World_setup::Stdin::fifo
           ? "the FIFO " + std::string(kStdinFifo) + ", its writer holding it,"
           : "a file")
      + " of " + std::to_string(w.stdin_data.size()) + " bytes\n";
  char const *const outs[] = {"a file",
                              "a pipe",
                              "a terminal",
                              "a full device",
                              "a pipe of short writes",
                              "closed"};
  s += std::string("  standard output: ") + outs[static_cast<int>(w.out)];
  if (w.out == Out_kind::full)
    s += " taking " + std::to_string(w.capacity) + " bytes";
  if (w.out == Out_kind::short_writes)
    s += " of at most " + std::to_string(w.short_limit) + " bytes";
  if (w.out == Out_kind::pipe)
    s += w.sigpipe_ignored ? ", SIGPIPE ignored" : "";
  char const *const grains[] = {"exact", "4 ms", "whole seconds"};
  s += std::string("; modification times ") + grains[static_cast<int>(w.grain)]
       + (w.reuse_inodes ? "; inode numbers reused at once" : "")
       + (w.open_delay > 0 ? "; slow opens" : "")
       + (w.fd_room > 0
            ? "; room for " + std::to_string(w.fd_room) + " descriptors"
            : "")
       + (w.writer_is_child ? "; the process of --pid a child" : "") + "\n";
  for (auto const &step : c.script)
    s += "  " + describe(step) + "\n";
  return s;
}

}  // namespace explorer
