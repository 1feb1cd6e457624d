// The operand's states and the transitions between them (file_spec.h), as
// a table: each transition applied to a record in a given state, and what
// the record holds after it.
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "file_spec.h"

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
  File_spec f{};
  f.operand = "log";
  start_reading(&f, 3, 50, status(50), Blocking::non_blocking, false);
  note_shown(&f, "last\n", 5);
  return f;
}

File_spec waiting(int errnum)
{
  File_spec f{};
  f.operand = "log";
  wait_for_name(&f, errnum);
  return f;
}

// What a record holds after a transition, where it matters.
struct Holds {
  Operand_state state;
  int fd;
  int errnum;
  uintmax_t read_pos;
  size_t n_last;  // last bytes kept
  off_t seen_size;
};

TEST(FollowStates, Transitions)
{
  struct stat const other = status(12, 8);
  struct Case {
    char const *what;
    File_spec from;
    std::function<void(File_spec *)> apply;
    Holds want;
  } const cases[] = {
    {"start reading after the initial output",
     File_spec{},
     [](File_spec *f) {
       start_reading(f, 3, 50, status(50), Blocking::blocking, false);
     },
     {Operand_state::reading, 3, 0, 50, 0, 50}},
    {"the initial open failed",
     File_spec{},
     [](File_spec *f) { wait_for_name(f, ENOENT); },
     {Operand_state::waiting, -1, ENOENT, 0, 0, 0}},
    {"a new file under the name",
     waiting(ENOENT),
     [&](File_spec *f) {
       install_file(f, 4, other, Blocking::non_blocking, 3);
     },
     {Operand_state::reading, 4, 0, 0, 0, -1}},
    {"another file in place of the one read",
     reading(),
     [&](File_spec *f) {
       install_file(f, 4, other, Blocking::non_blocking, 3);
     },
     {Operand_state::reading, 4, 0, 0, 0, -1}},
    {"the same file on a new descriptor",
     reading(),
     [](File_spec *f) { resume_reading(f, 4); },
     {Operand_state::reading, 4, 0, 50, 5, 50}},
    {"its status cannot be taken",
     reading(),
     [](File_spec *f) { lose_file(f, EIO); },
     {Operand_state::waiting, -1, EIO, 50, 5, 50}},
    {"the initial read failed",
     reading(),
     [](File_spec *f) { lose_file(f, -1); },
     {Operand_state::waiting, -1, -1, 50, 5, 50}},
    {"still missing, with another error",
     waiting(ENOENT),
     [](File_spec *f) { lose_file(f, EACCES); },
     {Operand_state::waiting, -1, EACCES, 0, 0, 0}},
    {"not followable",
     reading(),
     [](File_spec *f) { give_up(f); },
     {Operand_state::given_up, -1, -1, 50, 5, 50}},
    {"not followable, while waiting",
     waiting(ENOENT),
     [](File_spec *f) { give_up(f); },
     {Operand_state::given_up, -1, -1, 0, 0, 0}},
    {"a piped standard input",
     reading(),
     [](File_spec *f) { set_aside(f); },
     {Operand_state::set_aside, 3, 0, 50, 5, 50}},
    {"a change",
     reading(),
     [](File_spec *f) { note_change(f, status(80), 2); },
     {Operand_state::reading, 3, 0, 50, 5, 80}},
    {"truncated: read again from the start",
     reading(),
     [](File_spec *f) { restart_at(f, 0); },
     {Operand_state::reading, 3, 0, 0, 0, 50}},
    {"past its end: read from the end it had",
     reading(),
     [](File_spec *f) { restart_at(f, 12); },
     {Operand_state::reading, 3, 0, 12, 0, 50}},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    File_spec f = c.from;
    c.apply(&f);
    EXPECT_EQ(f.state, c.want.state);
    EXPECT_EQ(f.fd, c.want.fd);
    EXPECT_EQ(f.errnum, c.want.errnum);
    EXPECT_EQ(f.read_pos, c.want.read_pos);
    EXPECT_EQ(f.last.n, c.want.n_last);
    EXPECT_EQ(f.seen_size, c.want.seen_size);
  }
}

// The counts that time the re-check of an idle name, and what a change
// does to them.
TEST(FollowStates, IdleCounts)
{
  File_spec f = reading();
  EXPECT_EQ(note_unchanged(&f), 0u);
  EXPECT_EQ(note_unchanged(&f), 1u);
  EXPECT_EQ(note_unchanged(&f), 2u);
  restart_idle_count(&f);
  EXPECT_EQ(note_unchanged(&f), 0u);
  note_change(&f, status(60), 4);
  EXPECT_EQ(f.n_unchanged_stats, 0u);
  EXPECT_EQ(f.pauses_at_change, 4u);
  EXPECT_FALSE(f.start_past_end);
}

// The last bytes kept are the end of all that was shown, up to their
// number.
TEST(FollowStates, LastBytesShown)
{
  File_spec f = reading();
  std::string const long_run(100, 'x');
  note_shown(&f, "ab", 2);
  EXPECT_EQ(std::string(f.last.bytes, f.last.n), "ab");
  keep_last_bytes(&f.last, "cd", 2);
  EXPECT_EQ(std::string(f.last.bytes, f.last.n), "abcd");
  keep_last_bytes(&f.last, long_run.data(), long_run.size());
  EXPECT_EQ(f.last.n, LAST_BYTES_KEPT);
  keep_last_bytes(&f.last, "end", 3);
  EXPECT_EQ(std::string(f.last.bytes, f.last.n),
            std::string(LAST_BYTES_KEPT - 3, 'x') + "end");
}

}  // namespace
