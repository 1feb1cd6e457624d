// The operand's states and the transitions between them
// (operand_record.h): each transition applied to a record in a given
// state, what the record holds after it, and what holds in every state: a
// descriptor only where there is one, a reason to wait only in waiting.
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "classify.h"
#include "operand_record.h"

namespace {

struct stat status(off_t size, ino_t ino = 7)
{
  struct stat st {};
  st.st_mode = S_IFREG | 0644;
  st.st_size = size;
  st.st_mtim = {200, 9};
  st.st_ino = ino;
  st.st_dev = 1;
  return st;
}

// A regular file read to offset 50, with its last bytes kept.
File_spec reading()
{
  File_spec f =
    start_reading("log", 3, 50, status(50), Blocking::non_blocking, false);
  note_shown(&f, "last\n", 5);
  return f;
}

File_spec waiting(int errnum)
{
  return wait_for_name("log", errnum, false);
}

// What holds of F in every state: each state's data is there in that
// state alone, and a descriptor is held by reading and set aside only.
void expect_invariants(File_spec const &f)
{
  Operand_state const state = f.state();
  EXPECT_EQ(f.reading() != nullptr, state == Operand_state::reading);
  EXPECT_EQ(f.waiting() != nullptr, state == Operand_state::waiting);
  bool const holds = state == Operand_state::reading
                     || state == Operand_state::set_aside;
  EXPECT_EQ(f.descriptor() != -1, holds);
  if (f.reading() != nullptr) {
    EXPECT_EQ(f.descriptor(), f.reading()->fd);
  }
  EXPECT_STREQ(f.operand(), "log");
}

// What a record holds after a transition, where it matters: the reading
// fields in reading, the reason in waiting.
struct Holds {
  Operand_state state;
  int fd;      // the descriptor held, or -1
  int errnum;  // waiting: why
  uintmax_t read_pos;
  size_t n_last;  // last bytes kept
  off_t seen_size;
  File_identity id;  // reading or waiting: the file followed last
};

TEST(FollowStates, Transitions)
{
  struct stat const other = status(12, 8);
  struct Case {
    char const *what;
    std::function<File_spec()> from;
    std::function<void(File_spec *)> apply;
    Holds want;
  } const cases[] = {
    {"start reading after the initial output",
     [] {
       return start_reading("log", 3, 50, status(50), Blocking::blocking,
                            false);
     },
     [](File_spec *) {},
     {Operand_state::reading, 3, 0, 50, 0, 50, {1, 7}}},
    {"the initial open failed",
     [] { return waiting(ENOENT); },
     [](File_spec *) {},
     {Operand_state::waiting, -1, ENOENT, 0, 0, 0, {0, 0}}},
    {"not followed",
     [] { return not_followed("log"); },
     [](File_spec *) {},
     {Operand_state::given_up, -1, 0, 0, 0, 0, {0, 0}}},
    {"a new file under the name",
     [] { return waiting(ENOENT); },
     [&](File_spec *f) {
       install_file(f, 4, other, Blocking::non_blocking, 3);
     },
     {Operand_state::reading, 4, 0, 0, 0, -1, {1, 8}}},
    {"another file in place of the one read",
     reading,
     [&](File_spec *f) {
       install_file(f, 4, other, Blocking::non_blocking, 3);
     },
     {Operand_state::reading, 4, 0, 0, 0, -1, {1, 8}}},
    {"the same file on a new descriptor",
     reading,
     [](File_spec *f) { resume_reading(f, 4); },
     {Operand_state::reading, 4, 0, 50, 5, 50, {1, 7}}},
    {"its status cannot be taken",
     reading,
     [](File_spec *f) { lose_file(f, EIO, false); },
     {Operand_state::waiting, -1, EIO, 0, 0, 0, {1, 7}}},
    {"the initial read failed",
     [] { return wait_for_name("log", -1, false); },
     [](File_spec *) {},
     {Operand_state::waiting, -1, -1, 0, 0, 0, {0, 0}}},
    {"still missing, with another error",
     [] { return waiting(ENOENT); },
     [](File_spec *f) { lose_file(f, EACCES, false); },
     {Operand_state::waiting, -1, EACCES, 0, 0, 0, {0, 0}}},
    {"not followable",
     reading,
     [](File_spec *f) { give_up(f); },
     {Operand_state::given_up, -1, 0, 0, 0, 0, {0, 0}}},
    {"not followable, while waiting",
     [] { return waiting(ENOENT); },
     [](File_spec *f) { give_up(f); },
     {Operand_state::given_up, -1, 0, 0, 0, 0, {0, 0}}},
    {"a piped standard input",
     reading,
     [](File_spec *f) { set_aside(f); },
     {Operand_state::set_aside, 3, 0, 0, 0, 0, {0, 0}}},
    {"a change",
     reading,
     [](File_spec *f) { note_change(f, status(80), 2); },
     {Operand_state::reading, 3, 0, 50, 5, 80, {1, 7}}},
    {"truncated: read again from the start",
     reading,
     [](File_spec *f) { restart_at(f, 0); },
     {Operand_state::reading, 3, 0, 0, 0, 50, {1, 7}}},
    {"past its end: read from the end it had",
     reading,
     [](File_spec *f) { restart_at(f, 12); },
     {Operand_state::reading, 3, 0, 12, 0, 50, {1, 7}}},
    {"read on",
     reading,
     [](File_spec *f) {
       Last_bytes last = f->reading()->last;
       keep_last_bytes(&last, "more\n", 5);
       note_read(f, 5, last);
     },
     {Operand_state::reading, 3, 0, 55, 10, 50, {1, 7}}},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    File_spec f = c.from();
    c.apply(&f);
    expect_invariants(f);
    EXPECT_EQ(f.state(), c.want.state);
    EXPECT_EQ(f.descriptor(), c.want.fd);
    if (Waiting const *w = f.waiting()) {
      EXPECT_EQ(w->errnum, c.want.errnum);
      EXPECT_EQ(w->id.dev, c.want.id.dev);
      EXPECT_EQ(w->id.ino, c.want.id.ino);
    }
    if (Reading const *r = f.reading()) {
      EXPECT_EQ(r->read_pos, c.want.read_pos);
      EXPECT_EQ(r->last.n, c.want.n_last);
      EXPECT_EQ(r->seen_size, c.want.seen_size);
      EXPECT_EQ(r->id.dev, c.want.id.dev);
      EXPECT_EQ(r->id.ino, c.want.id.ino);
    }
  }
}

// A name that waits keeps whether its failure was told, for --retry, and
// a file installed under it starts with nothing of it seen.
TEST(FollowStates, WaitingKeepsWhatWasTold)
{
  File_spec f = wait_for_name("log", ENOENT, true);
  ASSERT_NE(f.waiting(), nullptr);
  EXPECT_TRUE(f.waiting()->open_failure_told);
  lose_file(&f, ENOENT, false);
  EXPECT_FALSE(f.waiting()->open_failure_told);
  install_file(&f, 4, status(12, 8), Blocking::non_blocking, 3);
  expect_invariants(f);
  EXPECT_EQ(f.reading()->pauses_at_change, 3u);
  EXPECT_EQ(f.reading()->blocking, Blocking::non_blocking);
}

// A file that ends in zero bytes where the initial pass left it is read
// from where they start, and they are known as shown until the file is
// read from elsewhere.
TEST(FollowStates, ReadBeforeTheZeroBytesTheFileEndsIn)
{
  File_spec f = reading();
  read_before_zeros(&f, 20);
  expect_invariants(f);
  EXPECT_EQ(f.reading()->read_pos, 20u);
  EXPECT_EQ(f.reading()->initial_zeros_end, 50u);
  Last_bytes last = f.reading()->last;
  note_read(&f, 35, last);
  EXPECT_EQ(f.reading()->initial_zeros_end, 50u);
  restart_at(&f, 0);
  EXPECT_EQ(f.reading()->initial_zeros_end, 0u);
}

// The unchanged polls in a row are counted from the last change or
// re-check, whatever came before.
TEST(FollowStates, IdleCounts)
{
  File_spec f = reading();
  for (uintmax_t i = 0; i < 3; i++) {
    EXPECT_EQ(f.reading()->n_unchanged_stats, i);
    note_unchanged(&f);
  }
  EXPECT_EQ(f.reading()->n_unchanged_stats, 3u);
  restart_idle_count(&f);
  EXPECT_EQ(f.reading()->n_unchanged_stats, 0u);
  note_unchanged(&f);
  note_change(&f, status(60), 4);
  EXPECT_EQ(f.reading()->n_unchanged_stats, 0u);
  EXPECT_EQ(f.reading()->pauses_at_change, 4u);
  EXPECT_FALSE(f.reading()->start_past_end);
  note_unchanged(&f);
  EXPECT_EQ(f.reading()->n_unchanged_stats, 1u);
}

// The last bytes kept are the end of all that was shown, up to their
// number.
TEST(FollowStates, LastBytesShown)
{
  File_spec f = reading();
  std::string const long_run(100, 'x');
  note_shown(&f, "ab", 2);
  Last_bytes last = f.reading()->last;
  EXPECT_EQ(std::string(last.bytes, last.n), "ab");
  keep_last_bytes(&last, "cd", 2);
  EXPECT_EQ(std::string(last.bytes, last.n), "abcd");
  keep_last_bytes(&last, long_run.data(), long_run.size());
  EXPECT_EQ(last.n, LAST_BYTES_KEPT);
  keep_last_bytes(&last, "end", 3);
  EXPECT_EQ(std::string(last.bytes, last.n),
            std::string(LAST_BYTES_KEPT - 3, 'x') + "end");
}

// What a re-check tells, it tells of a change: every verdict that calls for
// a message leaves the record in another state, or waiting for another
// reason, or on another file, once the re-check has made the transition
// the verdict calls for; so no name is told of again and again while
// nothing changes.
TEST(FollowStates, AMessageOnlyWhereTheStateChanged)
{
  struct stat const same = status(50);
  struct stat const other = status(12, 8);
  struct stat directory = status(4096, 9);
  directory.st_mode = S_IFDIR | 0755;
  auto const missing = [](int errnum, bool told) {
    File_spec f = reading();
    lose_file(&f, errnum, told);
    return f;
  };
  struct Case {
    char const *what;
    File_spec f;
    Reopened seen;
    bool retry;
  } const cases[] = {
    {"the file open", reading(), {true, 0, &same}, false},
    {"another file", reading(), {true, 0, &other}, false},
    {"a directory", reading(), {true, 0, &directory}, false},
    {"removed", reading(), {false, ENOENT, nullptr}, false},
    {"removed, under --retry", reading(), {false, ENOENT, nullptr}, true},
    {"no status", reading(), {true, EIO, nullptr}, true},
    {"still missing", missing(ENOENT, false), {false, ENOENT, nullptr}, false},
    {"missing, then unreadable",
     missing(ENOENT, false),
     {false, EACCES, nullptr},
     false},
    {"still missing, told, under --retry",
     missing(ENOENT, true),
     {false, ENOENT, nullptr},
     true},
    {"another failure, told, under --retry",
     missing(ENOENT, true),
     {false, EACCES, nullptr},
     true},
    {"missing, not told, under --retry",
     missing(ENOENT, false),
     {false, ENOENT, nullptr},
     true},
    {"back", missing(ENOENT, false), {true, 0, &same}, false},
    {"appeared", missing(ENOENT, false), {true, 0, &other}, false},
    {"readable again", missing(EACCES, false), {true, 0, &same}, false},
    {"a directory where none was",
     missing(ENOENT, false),
     {true, 0, &directory},
     false},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    Reopen const what = classify_reopen(c.f, c.seen, c.retry);
    // The verdicts that the re-check writes a message for.
    bool const told = what == Reopen::became_inaccessible
                      || what == Reopen::failed
                      || what == Reopen::not_followable
                      || what == Reopen::accessible_again
                      || what == Reopen::appeared || what == Reopen::replaced;
    File_spec after = c.f;
    switch (what) {
    case Reopen::became_inaccessible:
    case Reopen::failed:
    case Reopen::still_failing:
      lose_file(&after, c.seen.errnum, c.retry && !c.seen.opened);
      break;
    case Reopen::not_followable: give_up(&after); break;
    case Reopen::same_file: break;
    case Reopen::accessible_again:
    case Reopen::appeared:
    case Reopen::replaced:
    case Reopen::back:
      install_file(&after, 5, *c.seen.st, Blocking::non_blocking, 0);
      break;
    }
    expect_invariants(after);
    Waiting const *const w0 = c.f.waiting();
    Waiting const *const w1 = after.waiting();
    bool const changed =
      after.state() != c.f.state() || after.descriptor() != c.f.descriptor()
      || (w0 != nullptr && w1 != nullptr
          && (w0->errnum != w1->errnum
              || w0->open_failure_told != w1->open_failure_told));
    if (told) {
      EXPECT_TRUE(changed) << "told, and nothing changed";
    }
  }
}

#if RENDLE_CHECK_TRANSITIONS
// A transition asked of a state it does not start from ends the run: the
// data of one state is never written into another.
TEST(FollowStatesDeathTest, TransitionFromAnotherStateAborts)
{
  struct Case {
    char const *what;
    std::function<void()> wrong;
  } const cases[] = {
    {"reading on a name that waits",
     [] {
       File_spec f = waiting(ENOENT);
       note_change(&f, status(1), 0);
     }},
    {"resuming a name given up",
     [] {
       File_spec f = not_followed("log");
       resume_reading(&f, 4);
     }},
    {"installing under a name given up",
     [] {
       File_spec f = not_followed("log");
       install_file(&f, 4, status(1), Blocking::blocking, 0);
     }},
    {"losing a file set aside",
     [] {
       File_spec f = reading();
       set_aside(&f);
       lose_file(&f, EIO, false);
     }},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(c.wrong(), "internal error");
  }
}
#endif

}  // namespace
