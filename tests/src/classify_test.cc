// The follow decisions, in process: what a poll's status means for a
// record, and what opening a followed name again found, each as a table of
// records and what was seen.
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "classify.h"
#include "config.h"

namespace {

constexpr mode_t kRegular = S_IFREG | 0644;

// A regular file read to offset 50, as of a status of size 50 at time 100.
File_spec followed()
{
  File_spec f{};
  f.operand = "log";
  f.state = Operand_state::reading;
  f.fd = 3;
  f.mode = kRegular;
  // As stat_mtime takes it from status(kRegular, 50, 100) below.
  f.mtime = {
    100, HAVE_STRUCT_STAT_ST_MTIM || HAVE_STRUCT_STAT_ST_MTIMESPEC ? 5 : 0};
  f.read_pos = 50;
  f.seen_size = 50;
  f.dev = 1;
  f.ino = 7;
  return f;
}

struct stat status(mode_t mode, off_t size, time_t sec, long nsec = 5,
                   ino_t ino = 7, dev_t dev = 1)
{
  struct stat st {};
  st.st_mode = mode;
  st.st_size = size;
  st.st_mtim = {sec, nsec};
  st.st_ino = ino;
  st.st_dev = dev;
  return st;
}

TEST(ClassifyPoll, Table)
{
  File_spec const plain = followed();
  // Read past the size of the status it was seen with.
  File_spec read_on = plain;
  read_on.read_pos = 60;
  // A pseudo-file: size 0 whatever it holds, 30 bytes read.
  File_spec pseudo = plain;
  pseudo.read_pos = 30;
  pseudo.seen_size = 0;
  pseudo.start_past_end = true;
  // -c +20 on a 12-byte file.
  File_spec past_end = plain;
  past_end.read_pos = 19;
  past_end.seen_size = 12;
  past_end.start_past_end = true;
  File_spec fifo = plain;
  fifo.mode = S_IFIFO | 0600;
  fifo.read_pos = 0;
  fifo.seen_size = 0;
  // Installed by a re-check: nothing of it seen yet.
  File_spec fifo_installed = fifo;
  fifo_installed.seen_size = -1;

  struct Case {
    char const *what;
    File_spec const &f;
    struct stat st;
    Poll want;
  } const cases[] = {
    {"the status seen", plain, status(kRegular, 50, 100), Poll::unchanged},
    {"the size read, at the same time", read_on, status(kRegular, 60, 100),
     Poll::unchanged},
    {"the size seen, though more was read", read_on, status(kRegular, 50, 100),
     Poll::unchanged},
    {"larger at the same time", plain, status(kRegular, 70, 100), Poll::grown},
    {"larger, later", plain, status(kRegular, 70, 101), Poll::grown},
    {"a nanosecond later, larger", plain, status(kRegular, 51, 100, 6),
     Poll::grown},
    {"later at the size read", plain, status(kRegular, 50, 101),
     Poll::status_changed},
    {"a new mode", plain, status(S_IFREG | 0600, 50, 100),
     Poll::status_changed},
    {"smaller, later", plain, status(kRegular, 20, 101), Poll::truncated},
    {"smaller at the same time", plain, status(kRegular, 20, 100),
     Poll::truncated},
    {"emptied", read_on, status(kRegular, 0, 101), Poll::truncated},
    {"a pseudo-file as it was", pseudo, status(kRegular, 0, 100),
     Poll::unchanged},
    {"a pseudo-file with a new time", pseudo, status(kRegular, 0, 101),
     Poll::past_end_changed},
    {"past the end, as it was", past_end, status(kRegular, 12, 100),
     Poll::unchanged},
    {"past the end, grown below the start", past_end,
     status(kRegular, 15, 101), Poll::past_end_changed},
    {"past the end, grown beyond the start", past_end,
     status(kRegular, 30, 101), Poll::past_end_changed},
    {"past the end, shrunk", past_end, status(kRegular, 5, 101),
     Poll::truncated},
    {"a FIFO as it was, whatever its size", fifo,
     status(S_IFIFO | 0600, 9, 100), Poll::unchanged},
    {"a FIFO with a new time", fifo, status(S_IFIFO | 0600, 0, 101),
     Poll::status_changed},
    {"a FIFO just installed, as it was", fifo_installed,
     status(S_IFIFO | 0600, 0, 100), Poll::status_changed},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(classify_poll(c.f, c.st), c.want);
  }
}

TEST(ClassifyReopen, Table)
{
  File_spec const open_file = followed();
  File_spec missing = open_file;
  missing.state = Operand_state::waiting;
  missing.fd = -1;
  missing.errnum = ENOENT;
  File_spec unreadable = missing;
  unreadable.errnum = EACCES;
  // Its initial read failed (a failure without errno).
  File_spec read_failed = missing;
  read_failed.errnum = -1;
  // Under --retry, its open failed and was told.
  File_spec told = missing;
  told.open_failure_told = true;

  struct stat const same = status(kRegular, 50, 100);
  struct stat const other_inode = status(kRegular, 0, 200, 0, 8);
  struct stat const other_device = status(kRegular, 0, 200, 0, 7, 2);
  struct stat const fifo = status(S_IFIFO | 0600, 0, 200, 0, 9);
  struct stat const directory = status(S_IFDIR | 0755, 4096, 200, 0, 9);
  struct stat const block_device = status(S_IFBLK | 0660, 0, 200, 0, 9);
  auto const opened = [](struct stat const &st) {
    return Reopened{true, 0, &st};
  };
  auto const open_failed = [](int e) { return Reopened{false, e, nullptr}; };

  struct Case {
    char const *what;
    File_spec const &f;
    Reopened r;
    bool retry;
    Reopen want;
  } const cases[] = {
    {"the file open", open_file, opened(same), false, Reopen::same_file},
    {"another inode", open_file, opened(other_inode), false, Reopen::replaced},
    {"another device", open_file, opened(other_device), false,
     Reopen::replaced},
    {"a FIFO took the name", open_file, opened(fifo), false, Reopen::replaced},
    {"a directory took the name", open_file, opened(directory), false,
     Reopen::not_followable},
    {"a block device took the name", missing, opened(block_device), true,
     Reopen::not_followable},
    {"a file where none was", missing, opened(other_inode), false,
     Reopen::appeared},
    {"the same file back", missing, opened(same), false, Reopen::back},
    {"readable again", unreadable, opened(same), false,
     Reopen::accessible_again},
    {"readable after a failed read", read_failed, opened(other_inode), false,
     Reopen::accessible_again},
    {"no descriptor, none open", missing, open_failed(EMFILE), false,
     Reopen::failed},
    {"removed", open_file, open_failed(ENOENT), false, Reopen::failed},
    {"still missing", missing, open_failed(ENOENT), false,
     Reopen::still_failing},
    {"missing, then unreadable", missing, open_failed(EACCES), false,
     Reopen::failed},
    {"removed, under --retry", open_file, open_failed(ENOENT), true,
     Reopen::became_inaccessible},
    {"still missing, under --retry", told, open_failed(ENOENT), true,
     Reopen::still_failing},
    {"another failure, under --retry, told", told, open_failed(EACCES), true,
     Reopen::still_failing},
    {"opened, but no status, under --retry", open_file,
     Reopened{true, EIO, nullptr}, true, Reopen::failed},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(classify_reopen(c.f, c.r, c.retry), c.want);
  }
}

// Only a failure for want of a descriptor, while one is held, leaves the
// open file followed on.
TEST(ClassifyReopen, NoDescriptorToSpare)
{
  File_spec const open_file = followed();
  File_spec missing = open_file;
  missing.state = Operand_state::waiting;
  missing.fd = -1;
  missing.errnum = ENOENT;
  struct stat const same = status(kRegular, 50, 100);
  struct Case {
    char const *what;
    File_spec const &f;
    Reopened r;
    bool want;
  } const cases[] = {
    {"no descriptor, one file open",
     open_file,
     {false, EMFILE, nullptr},
     true},
    {"no descriptor in the system", open_file, {false, ENFILE, nullptr}, true},
    {"no descriptor, none open", missing, {false, EMFILE, nullptr}, false},
    {"another failure", open_file, {false, ENOENT, nullptr}, false},
    {"opened", open_file, {true, 0, &same}, false},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(no_descriptor_to_spare(c.f, c.r), c.want);
  }
}

}  // namespace
