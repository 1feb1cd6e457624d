// The follow decisions, in process: what a poll's status means for a
// record, and what opening a followed name again found, each as a table of
// records and what was seen.
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "classify.h"
#include "config.h"

namespace {

// Cases that need a status change without a new type, such as 0600 in place of 0644, keep the
// regular-file bits and alter the permissions alone.
constexpr mode_t kRegular = S_IFREG | 0644;

// A regular file read to offset 50, as of a status of size 50 at time 100.
Reading followed()
{
  Reading r{};
  r.fd = 3;
  r.mode = kRegular;
  // As stat_mtime takes it from status(kRegular, 50, 100) below.
  r.mtime = {
    100, HAVE_STRUCT_STAT_ST_MTIM || HAVE_STRUCT_STAT_ST_MTIMESPEC ? 5 : 0};
  // The position and the size last seen start out equal, so the plain record cannot show which of
  // the two a size is held against. The cases below move one away from the other for that.
  r.read_pos = 50;
  r.seen_size = 50;
  // The pair matches the defaults of status(): device 1 and inode 7. A status made without those
  // two arguments therefore belongs to the file of this record; change one place and the other has
  // to follow.
  r.id = {1, 7};
  return r;
}

// The default nanoseconds, 5, are the ones followed() expects, so a case that names only a second
// differs in time by whole seconds. The inode comes before the device here, while the id in
// followed() has the device first.
struct stat status(mode_t mode, off_t size, time_t sec, long nsec = 5,
                   ino_t ino = 7, dev_t dev = 1)
{
  // The members not set below are zero, so two statuses made from the same arguments cannot differ
  // by leftover stack contents.
  struct stat st {};
  st.st_mode = mode;
  st.st_size = size;
  st.st_mtim = {sec, nsec};
  st.st_ino = ino;
  st.st_dev = dev;
  return st;
}

// The record of the regular file that followed() reads, as the initial
// pass makes it.
File_spec open_record()
{
  // Descriptor 3, offset 50 and the default identity agree with followed(), so a case can use
  // either form of the record against the same statuses.
  return start_reading("log", 3, 50, status(kRegular, 50, 100),
                       Blocking::non_blocking, false);
}

// That record once its file is lost (ERRNUM), TOLD as --retry has it.
File_spec lost(int errnum, bool told = false)
{
  // The record is opened first and then lost through the code under test, so it still remembers
  // the file it had. That is what lets a re-open tell the same file coming back from a new one.
  File_spec f = open_record();
  lose_file(&f, errnum, told);
  return f;
}

TEST(ClassifyPoll, Table)
{
  Reading const plain = followed();
  // Read past the size of the status it was seen with.
  Reading read_on = plain;
  // With 60 read and 50 seen, a status of either size at the same time has to count as unchanged;
  // 60 is what was read, 50 is what the status said before.
  read_on.read_pos = 60;
  // A pseudo-file: size 0 whatever it holds, 30 bytes read.
  Reading pseudo = plain;
  // A size of 0 lies below the 30 bytes read, which without the flag set below would look like a
  // truncation, as it does for the emptied file. With the flag, a new time at size 0 gives
  // past_end_changed.
  pseudo.read_pos = 30;
  pseudo.seen_size = 0;
  pseudo.start_past_end = true;
  // -c +20 on a 12-byte file.
  Reading past_end = plain;
  // Byte 20 is the first wanted, so the offset is 19, beyond the 12 bytes there are. Shrinking is
  // judged by the size seen and not by the offset: 15 is still below 19 but is growth, and only 5,
  // below 12, is a truncation.
  past_end.read_pos = 19;
  past_end.seen_size = 12;
  past_end.start_past_end = true;
  Reading fifo = plain;
  // A FIFO's size means nothing for following it: the case with size 9 against a seen size of 0
  // must still be unchanged. Its time is what counts.
  fifo.mode = S_IFIFO | 0600;
  fifo.read_pos = 0;
  fifo.seen_size = 0;
  // Installed by a re-check: nothing of it seen yet.
  Reading fifo_installed = fifo;
  // A size of -1 cannot equal one from a status, so the first poll after installing reports a
  // change and the FIFO gets read, even though its time and mode are the ones recorded.
  fifo_installed.seen_size = -1;

  struct Case {
    char const *what;
    // The table refers to the records above and copies none, so they have to be declared before it
    // and stay alive through the loop.
    Reading const &f;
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
    // The expectation is not fatal, so one run reports every row that fails, each under the name
    // given to the trace.
    EXPECT_EQ(classify_poll(c.f, c.st), c.want);
  }
}

TEST(ClassifyReopen, Table)
{
  File_spec const open_file = open_record();
  File_spec const missing = lost(ENOENT);
  // The errno of the loss is kept in the record and decides the outcome later: after ENOENT the
  // same file is back, after EACCES it is accessible_again.
  File_spec const unreadable = lost(EACCES);
  // Its initial read failed (a failure without errno).
  File_spec const read_failed = lost(-1);
  // Under --retry, its open failed and was told.
  File_spec const told = lost(ENOENT, true);

  struct stat const same = status(kRegular, 50, 100);
  // This one and the next change one half of the identity each: inode 8 on device 1, then inode 7
  // on device 2. Both must count as another file, since an inode number is unique only within its
  // device.
  struct stat const other_inode = status(kRegular, 0, 200, 0, 8);
  struct stat const other_device = status(kRegular, 0, 200, 0, 7, 2);
  struct stat const fifo = status(S_IFIFO | 0600, 0, 200, 0, 9);
  struct stat const directory = status(S_IFDIR | 0755, 4096, 200, 0, 9);
  struct stat const block_device = status(S_IFBLK | 0660, 0, 200, 0, 9);
  // The result holds the address of the status and no copy, so it must be given one of the named
  // statuses above. A temporary would be gone before the loop reads it.
  auto const opened = [](struct stat const &st) {
    return Reopened{true, 0, &st};
  };
  // A failed open has no status to show, hence the null pointer. A null status together with
  // success stands for an open whose status could not be read, which one row builds by hand.
  auto const open_failed = [](int e) { return Reopened{false, e, nullptr}; };

  struct Case {
    char const *what;
    File_spec const &f;
    Reopened r;
    // The flag changes what a failure is called. A missing file that turns unreadable is a new
    // failure to report without it, but still_failing with it once the loss was told, whatever the
    // new errno.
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
    // The open made again once the file open gave its descriptor up, for
    // a name that leads elsewhere: the file open is still the record's.
    {"still no descriptor, after the old one was given up", open_file,
     open_failed(EMFILE), false, Reopen::failed},
    {"still no descriptor in the system, after the old one", open_file,
     open_failed(ENFILE), false, Reopen::failed},
    {"still no descriptor, after the old one, under --retry", open_file,
     open_failed(EMFILE), true, Reopen::became_inaccessible},
    {"the old one given up for another file", open_file, opened(other_inode),
     false, Reopen::replaced},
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
  // The record must hold a descriptor for the answer to be true: EMFILE gives true for the open
  // file and false for the missing one, which has none it could give up.
  File_spec const open_file = open_record();
  File_spec const missing = lost(ENOENT);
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

// How a descriptor is read: by waiting in read() only for what is not a
// regular file, in a run that may block; and how a re-opened one starts.
TEST(ClassifyBlocking, Table)
{
  // The other two records differ from this one in the mode alone, so a different answer can come
  // only from the file type.
  Reading const file = followed();
  Reading fifo = file;
  fifo.mode = S_IFIFO | 0600;
  Reading terminal = file;
  terminal.mode = S_IFCHR | 0620;
  struct Case {
    char const *what;
    Reading const &r;
    bool may_block;
    Blocking want;
  } const cases[] = {
    {"a regular file, in a run that may block", file, true,
     Blocking::non_blocking},
    {"a FIFO, in a run that may block", fifo, true, Blocking::blocking},
    {"a terminal, in a run that may block", terminal, true,
     Blocking::blocking},
    {"a FIFO among others", fifo, false, Blocking::non_blocking},
    {"a regular file among others", file, false, Blocking::non_blocking},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(blocking_wanted(c.r, c.may_block), c.want);
  }
  // A true first argument leaves the mode undetermined whatever the second says. With a false one,
  // the second chooses between blocking and non_blocking.
  EXPECT_EQ(blocking_of_reopen(true, true), Blocking::undetermined);
  EXPECT_EQ(blocking_of_reopen(true, false), Blocking::undetermined);
  EXPECT_EQ(blocking_of_reopen(false, true), Blocking::blocking);
  EXPECT_EQ(blocking_of_reopen(false, false), Blocking::non_blocking);
}

// A change that leaves the read position in the file is held against the
// last bytes shown: a file that no longer holds them there was rewritten,
// and is read again as a truncated one; zero bytes where they stood are a
// hole that an emptied file was written past.
TEST(ClassifyChange, LastBytesHeldAgainstTheFile)
{
  Reading shown = followed();
  // Five bytes are kept, newline included, so each row's text of what the file now holds is
  // compared over five positions. Two bytes, as in the row with a shorter file, cannot match and
  // count as rewritten.
  keep_last_bytes(&shown.last, "last\n", 5);
  Reading const nothing_kept = followed();
  struct stat const larger = status(kRegular, 70, 101);
  struct stat const fifo = status(S_IFIFO | 0600, 0, 101);
  // Built from a count, because a string made from a literal of zero bytes would end at the first
  // of them and be empty.
  std::string const zeros(5, '\0');
  struct Case {
    char const *what;
    Reading const &r;
    Poll polled;
    struct stat st;
    // Where this is false the bytes are not judged at all: the text in the row is unused, and the
    // verdict in it is merely what classify_change is given.
    bool possible;
    std::string at;  // what the file holds there
    Last_bytes_now now;
    Change want;
  } const cases[] = {
    {"grown, the last bytes where they were", shown, Poll::grown, larger, true,
     "last\n", Last_bytes_now::same, Change::read_on},
    {"grown over other bytes", shown, Poll::grown, larger, true, "LAST\n",
     Last_bytes_now::rewritten, Change::read_from_start},
    {"a new time, other bytes", shown, Poll::status_changed,
     status(kRegular, 50, 101), true, "las!\n", Last_bytes_now::rewritten,
     Change::read_from_start},
    {"shorter there than they were", shown, Poll::grown, larger, true, "as",
     Last_bytes_now::rewritten, Change::read_from_start},
    {"zero bytes where they were", shown, Poll::grown, larger, true, zeros,
     Last_bytes_now::emptied_below, Change::read_above_hole},
    {"no bytes kept", nothing_kept, Poll::grown, larger, false, "",
     Last_bytes_now::same, Change::read_on},
    {"truncated already", shown, Poll::truncated, status(kRegular, 9, 101),
     false, "", Last_bytes_now::same, Change::read_from_start},
    {"past its end", shown, Poll::past_end_changed, larger, false, "",
     Last_bytes_now::same, Change::read_from_old_end},
    {"a FIFO", shown, Poll::status_changed, fifo, false, "",
     Last_bytes_now::same, Change::read_on},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rewrite_possible(c.r, c.polled, c.st), c.possible);
    // Judging is skipped for a truncated file, for one read past its end and for a FIFO, as no
    // bytes at an earlier offset would settle anything for them.
    if (c.possible) {
      EXPECT_EQ(judge_last_bytes(c.r.last, c.at.data(), c.at.size()), c.now);
    }
    // The verdict comes from the row and not from the call above, so the two functions are checked
    // apart: a wrong judgement does not also upset this expectation.
    EXPECT_EQ(classify_change(c.polled, c.now), c.want);
  }
  // With nothing kept, nothing can contradict the file, so even a byte that was never shown counts
  // as the same.
  EXPECT_EQ(judge_last_bytes(nothing_kept.last, "x", 1), Last_bytes_now::same);
}

// When the C-th unchanged poll in a row re-checks a name: after the
// polls --max-unchanged-stats asks for, by name only; with 0 of them, only
// once a pause came after the last change, or a whole interval passed.
TEST(ClassifyIdle, RecheckDue)
{
  // The number of unchanged polls is left at its default, and the rows with 4 and 5 polls rely on
  // that default being 5.
  Run_settings by_name;
  by_name.follow_mode = Follow_mode::name;
  by_name.sleep_interval = 0.5;
  Run_settings every_poll = by_name;
  // With 0 the count of polls no longer holds a re-check back; it only tells the first poll after
  // a change, count 0, from later ones such as 3.
  every_poll.max_n_unchanged_stats_between_opens = 0;
  Run_settings by_descriptor = by_name;
  by_descriptor.follow_mode = Follow_mode::descriptor;
  Reading changed_at_pause_2 = followed();
  // Rows with 3 pauses have had one since the change and are due at once, without a look at the
  // clock. Rows with 2 have had none and must go by the time.
  changed_at_pause_2.pauses_at_change = 2;
  changed_at_pause_2.idle_since = {10, 0};
  // The idle time began at 10.0 seconds and the interval is 0.5, so 10.4 is too early, while 10.5
  // below is exactly one interval and already due.
  struct timespec const soon = {10, 400000000};
  struct timespec const later = {10, 500000000};
  struct Case {
    char const *what;
    Run_settings const &s;
    uintmax_t c;
    uintmax_t n_pauses;
    // Null means that the clock has not been read. The function then answers read_clock if it
    // needs the time, and is to be called again with it, so that polls which can be settled
    // without the clock do not read it.
    struct timespec const *now;
    Idle want;
  } const cases[] = {
    {"by descriptor", by_descriptor, 9, 5, nullptr, Idle::not_due},
    {"fewer polls than asked", by_name, 4, 5, nullptr, Idle::not_due},
    {"as many polls as asked", by_name, 5, 5, nullptr, Idle::due},
    {"every poll, a pause since the change", every_poll, 0, 3, nullptr,
     Idle::due},
    {"every poll, no pause since: the clock", every_poll, 0, 2, nullptr,
     Idle::read_clock},
    {"every poll, no pause, the first poll", every_poll, 0, 2, &soon,
     Idle::start_clock},
    {"every poll, no pause, within the interval", every_poll, 3, 2, &soon,
     Idle::not_due},
    {"every poll, no pause, a whole interval", every_poll, 3, 2, &later,
     Idle::due},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
      recheck_due(changed_at_pause_2, c.c, c.n_pauses, false, c.s, c.now),
      c.want);
  }
  // Once the watched process has ended, every name is checked once more,
  // also one just changed; following by descriptor checks none.
  EXPECT_EQ(recheck_due(changed_at_pause_2, 0, 2, true, by_name, nullptr),
            Idle::due);
  EXPECT_EQ(recheck_due(changed_at_pause_2, 0, 2, true, every_poll, nullptr),
            Idle::due);
  EXPECT_EQ(
    recheck_due(changed_at_pause_2, 9, 5, true, by_descriptor, nullptr),
    Idle::not_due);
}

// What the system answers a turn's questions with: by default an idle
// regular file, whose name, opened again, leads to the same file.
struct Answers {
  // Each case copies these defaults and alters the one answer it is about, so what differs in the
  // expected text comes from that answer.
  bool flag_ok = true;
  int poll_errnum = 0;
  struct stat st = status(kRegular, 50, 100);
  // These have to fit in the array of Seen, as answer() copies them whole. Left empty they give a
  // count of 0, which matters only if the question is asked.
  std::string now;  // the bytes where the last ones shown were
  bool clock_ok = true;
  struct timespec clock = {10, 0};
  // Each re-open in turn: its descriptor (-1: failed with errno), and the
  // status of what it opened.
  struct Reopening {
    // With -1 the errno beside it gives the reason, and the status is passed on zeroed.
    int fd;
    int errnum;
    struct stat st;
  };
  // One re-open is scripted by default. Descriptor 4 differs from the record's 3, and the default
  // inode makes it the same file.
  std::vector<Reopening> reopens = {{4, 0, status(kRegular, 50, 100)}};
  bool name_leads_elsewhere = false;
  off_t old_size = 50;
};

// The system's answer to the question T asks, in SEEN.
void answer(Turn const &t, Answers const &a, size_t *n_reopens, Seen *seen)
{
  // Each answer sets a mark that it was given as well as its value. Without the mark a zero errno
  // or a false result would look just like a question not yet asked.
  switch (t.ask) {
  case Ask::nothing: break;
  case Ask::set_flag:
    seen->flag_tried = true;
    seen->flag_set = a.flag_ok;
    break;
  case Ask::poll:
    seen->polled = true;
    seen->poll_errnum = a.poll_errnum;
    seen->st = a.st;
    break;
  case Ask::last_bytes:
    seen->last_bytes_read = true;
    seen->n_now = static_cast<ssize_t>(a.now.size());
    memcpy(seen->now, a.now.data(), a.now.size());
    break;
  case Ask::clock:
    seen->clock_read = true;
    seen->clock_ok = a.clock_ok;
    seen->clock = a.clock;
    break;
  case Ask::reopen: {
    // The counter belongs to the caller and runs on through the turns, so a second turn gets the
    // second entry. Asking for more re-opens than a case scripts throws out_of_range, which fails
    // the test.
    Answers::Reopening const &o = a.reopens.at((*n_reopens)++);
    seen->reopened = true;
    seen->new_fd = o.fd;
    seen->reopen_errnum = o.errnum;
    seen->new_st = o.st;
    break;
  }
  case Ask::name_status:
    seen->name_looked_at = true;
    seen->name_leads_elsewhere = a.name_leads_elsewhere;
    break;
  case Ask::old_status:
    seen->old_looked_at = true;
    seen->old_ok = true;
    seen->old_size = a.old_size;
    break;
  }
}

// The tables here are indexed by the number of the enumerator, so their order has to follow the
// enums. A value inserted into one needs its name at the same place, or later ones print under a
// wrong name. The empty first entry stands for nothing.
char const *const ask_names[] = {
  "",      "set_flag", "poll",        "last_bytes",
  "clock", "reopen",   "name_status", "old_status"};
char const *const say_names[] = {
  "",        "truncated",      "poll_failed", "became_inaccessible",
  "failed",  "not_followable", "accessible",  "appeared",
  "replaced"};
char const *const read_names[] = {"", "a_buffer", "to_end", "regular"};
char const *const then_names[] = {"", "lose_file", "give_up", "resume_reading",
                                  "install_file"};

// What T does, its set fields in the order it does them.
std::string acts(Turn const &t)
{
  // The order of the tests below is the order of the acts, and the expected texts depend on it: a
  // truncation is told before the header, and a replacement only after the old file has been read.
  std::string d;
  auto add = [&d](std::string const &what) {
    d += (d.empty() ? "" : " ") + what;
  };
  if (t.before != Say::nothing)
    add(std::string("say ") + say_names[static_cast<int>(t.before)]);
  if (t.await_input)
    add("await");
  if (t.switch_output)
    add("header");
  // The value for no seek is -1, because 0 is a real target: a truncated file is sought back to 0
  // and must show that.
  if (t.seek_old != -1)
    add("seek_old " + std::to_string(t.seek_old));
  // The size is printed only for a regular file, the one kind read up to a known end. A read that
  // does not count prints as a drain: the old file's rest, from 50 to 70, before its replacement
  // is opened up.
  if (t.read != Read::nothing)
    add(std::string("read ") + read_names[static_cast<int>(t.read)] + " from "
        + std::to_string(t.read_from)
        + (t.read == Read::regular ? " size " + std::to_string(t.size) : "")
        + (t.restart ? " afresh" : "") + (t.counts ? "" : " drain"));
  if (t.after != Say::nothing)
    add(std::string("say ") + say_names[static_cast<int>(t.after)]);
  if (t.close_new)
    add("close_new");
  if (t.close_old)
    add("close_old");
  if (t.drop_old)
    add("drop_old");
  // A new file starts at 0, while the same file opened again goes on at the record's offset, 50.
  if (t.seek_new != -1)
    add("seek_new " + std::to_string(t.seek_new));
  if (t.note_blocking)
    add("note_blocking");
  if (t.count_idle)
    add(t.idle_from_now ? "count_idle from_now" : "count_idle");
  if (t.note_change)
    add("note_change");
  // Only lose_file carries an error, printed as strerror words it, so EIO stands in the table as
  // Input/output error.
  if (t.then != Then::stays)
    add(std::string(then_names[static_cast<int>(t.then)])
        + (t.then == Then::lose_file
             ? std::string(" ") + strerror(t.errnum) + (t.told ? " told" : "")
             : ""));
  if (t.restart_idle)
    add("restart_idle");
  if (t.again)
    add("again");
  if (t.waits)
    add("waits");
  return d;
}

// The questions a turn of F asks, answered by A, and what each turn
// decided does, until one is not to go on: "asks: ... | does: ...", a
// line for each.
std::string play_turn(File_spec const &f, Answers const &a,
                      Loop_state const &loop, Run_settings const &s)
{
  std::string played;
  // What was seen gathers over the questions of one turn, because decide_turn starts from the top
  // at each call and needs the earlier answers too. The record itself is const: no act is carried
  // out on it, so a second turn still finds its offset at 50.
  Seen seen{};
  size_t n_reopens = 0;
  // The bounds here and on the questions below keep a decision that never settles from hanging the
  // test; it ends with a text that does not match. The table needs at most two turns, and four
  // questions in one.
  for (int turns = 0; turns < 3; turns++) {
    std::string asks;
    Turn t;
    // The first call has nothing to go by and names the first question. Each later call has one
    // answer more, and the turn of the last call, which asks nothing, is the one printed.
    decide_turn(f, seen, loop, s, &t);
    for (int n = 0; t.ask != Ask::nothing && n < 10; n++) {
      asks += std::string(asks.empty() ? "" : " ")
              + ask_names[static_cast<int>(t.ask)];
      answer(t, a, &n_reopens, &seen);
      decide_turn(f, seen, loop, s, &t);
    }
    played += "asks: " + asks + " | does: " + acts(t) + "\n";
    if (!t.again)
      break;
    // The old descriptor was closed in the turn before, so its answers no longer hold. Only the
    // note that it was let go is carried over, and with it the next turn begins with a re-open in
    // place of a poll.
    seen = Seen{};
    seen.let_go = true;
  }
  return played;
}

// One record's whole turn: what it asks the system, in order, and what it
// then does, for each kind of record and each thing the system may answer.
TEST(ClassifyTurn, Table)
{
  // Following by descriptor is the default mode that this relies on; with it even the long idle
  // record must not ask for a re-open.
  Run_settings by_descriptor;
  Run_settings by_name;
  by_name.follow_mode = Follow_mode::name;
  Run_settings by_name_retry = by_name;
  by_name_retry.reopen_inaccessible_files = true;
  Run_settings every_poll = by_name;
  every_poll.max_n_unchanged_stats_between_opens = 0;

  File_spec const idle = open_record();
  // Idle for as many polls as --max-unchanged-stats asks.
  File_spec idle_long = open_record();
  // Five unchanged polls reach the default limit, so one more poll without a change leads on to
  // the re-open.
  for (int i = 0; i < 5; i++)
    note_unchanged(&idle_long);
  File_spec shown = open_record();
  // Keeping bytes is what brings up the last_bytes question. The records without any go from the
  // poll straight to reading when the file has grown.
  note_shown(&shown, "0123456789", 10);
  // Being undetermined makes set_flag the first question, asked before a poll.
  File_spec const fifo = start_reading("pipe", 3, 0,
                                       status(S_IFIFO | 0600, 0, 100),
                                       Blocking::undetermined, false);
  File_spec const missing = lost(ENOENT);
  File_spec const missing_told = lost(ENOENT, true);

  Answers const same;
  Answers grown;
  grown.st = status(kRegular, 80, 101);
  Answers shrunk;
  // 20 is below the 50 bytes read, so the poll alone shows the truncation and the last bytes are
  // not asked for, although the record has some.
  shrunk.st = status(kRegular, 20, 101);
  Answers rewritten = grown;
  // The first seven bytes match and the last three do not, which is enough to read the file again
  // from 0.
  rewritten.now = "0123456XYZ";
  Answers appended = grown;
  appended.now = "0123456789";
  Answers emptied_below = grown;
  // Zero bytes in all ten places mean a hole, so reading goes on from 50 afresh, without the seek
  // to 0 that other bytes would bring.
  emptied_below.now = std::string(10, '\0');
  Answers poll_fails;
  poll_fails.poll_errnum = EIO;
  Answers replaced;
  replaced.reopens = {{4, 0, status(kRegular, 9, 100, 5, 8)}};
  // The poll still saw 50 bytes, but the old file has 70 once its name is found to lead to inode
  // 8. The 20 bytes written in between are read before it is closed, or they would be lost.
  replaced.old_size = 70;
  Answers gone;
  gone.reopens = {{-1, ENOENT, {}}};
  Answers a_directory;
  a_directory.reopens = {{4, 0, status(S_IFDIR | 0755, 0, 100, 5, 8)}};
  Answers no_room_same;
  // The name still leads to the open file here, so want of a descriptor costs nothing: no close,
  // no message, and the idle count starts over.
  no_room_same.reopens = {{-1, EMFILE, {}}};
  Answers no_room_other = no_room_same;
  no_room_other.name_leads_elsewhere = true;
  no_room_other.old_size = 60;
  // The second entry answers the re-open made after the old descriptor was closed, which is what
  // makes room for it.
  no_room_other.reopens.push_back({4, 0, status(kRegular, 9, 100, 5, 8)});
  Answers no_room_back = no_room_other;
  // By the second re-open the name leads to inode 7 again, so the file is resumed at 50 and no
  // replacement is told.
  no_room_back.reopens.back() = {4, 0, status(kRegular, 60, 100)};
  Answers fifo_same;
  // The default status is that of a regular file, which for a FIFO record would be a change of
  // mode; this one matches the record, so the poll finds it idle.
  fifo_same.st = status(S_IFIFO | 0600, 0, 100);
  Answers flag_refused = fifo_same;
  // A descriptor that cannot be made non-blocking is awaited and read without a poll, even among
  // other files.
  flag_refused.flag_ok = false;
  Answers created;
  created.reopens = {{4, 0, status(S_IFIFO | 0600, 0, 100, 5, 8)}};

  Loop_state const loop = {false, 3, false};
  Loop_state const single = {true, 3, false};
  // It differs from the first only in the middle value, the pauses so far. With 0 none has come
  // since the change, so the re-check after every poll has to go by the clock.
  Loop_state const no_pause_since_change = {false, 0, false};

  struct Case {
    char const *what;
    File_spec const &f;
    Answers const &a;
    Loop_state const &loop;
    Run_settings const &s;
    // The text is compared whole, so a question too many, an act out of order or an extra turn
    // fails the row as surely as a wrong result.
    char const *want;
  } const cases[] = {
    {"idle, by descriptor", idle, same, loop, by_descriptor,
     "asks: poll | does: count_idle\n"},
    {"idle, by name, fewer polls than asked", idle, same, loop, by_name,
     "asks: poll | does: count_idle\n"},
    {"grown", idle, grown, loop, by_name,
     "asks: poll | does: header read regular from 50 size 80 note_change\n"},
    {"grown, the last bytes as they were", shown, appended, loop, by_name,
     "asks: poll last_bytes | does: header read regular from 50 size 80 "
     "note_change\n"},
    {"grown, the last bytes rewritten", shown, rewritten, loop, by_name,
     "asks: poll last_bytes | does: say truncated header seek_old 0 read "
     "regular from 0 size 80 afresh note_change\n"},
    {"grown, the last bytes now a hole", shown, emptied_below, loop, by_name,
     "asks: poll last_bytes | does: say truncated header read regular from "
     "50 size 80 afresh note_change\n"},
    {"truncated", shown, shrunk, loop, by_name,
     "asks: poll | does: say truncated header seek_old 0 read regular from 0 "
     "size 20 afresh note_change\n"},
    {"the poll fails", idle, poll_fails, loop, by_name,
     "asks: poll | does: say poll_failed drop_old lose_file Input/output "
     "error\n"},
    {"idle long enough, the same file", idle_long, same, loop, by_name,
     "asks: poll reopen | does: close_new count_idle restart_idle\n"},
    {"idle long enough, by descriptor", idle_long, same, loop, by_descriptor,
     "asks: poll | does: count_idle\n"},
    {"idle long enough, replaced", idle_long, replaced, loop, by_name,
     "asks: poll reopen old_status | does: header read regular from 50 size "
     "70 drain say replaced close_old seek_new 0 count_idle install_file "
     "restart_idle\n"},
    {"idle long enough, gone", idle_long, gone, loop, by_name,
     "asks: poll reopen old_status | does: say failed close_new close_old "
     "count_idle lose_file No such file or directory restart_idle\n"},
    {"idle long enough, gone, --retry", idle_long, gone, loop, by_name_retry,
     "asks: poll reopen old_status | does: say became_inaccessible close_new "
     "close_old count_idle lose_file No such file or directory told "
     "restart_idle\n"},
    {"idle long enough, a directory now", idle_long, a_directory, loop,
     by_name,
     "asks: poll reopen old_status | does: say not_followable close_new "
     "close_old count_idle give_up restart_idle\n"},
    {"no descriptor to spare, the name leads to the file open", idle_long,
     no_room_same, loop, by_name,
     "asks: poll reopen name_status | does: count_idle restart_idle\n"},
    {"no descriptor to spare, another file has the name", idle_long,
     no_room_other, loop, by_name,
     "asks: poll reopen name_status old_status | does: header read regular "
     "from 50 size 60 drain close_old count_idle restart_idle again\n"
     "asks: reopen | does: say replaced seek_new 0 install_file "
     "restart_idle\n"},
    {"no descriptor to spare, the name back to the file let go", idle_long,
     no_room_back, loop, by_name,
     "asks: poll reopen name_status old_status | does: header read regular "
     "from 50 size 60 drain close_old count_idle restart_idle again\n"
     "asks: reopen | does: seek_new 50 resume_reading restart_idle\n"},
    {"every poll, no pause since the change: the clock starts", idle, same,
     no_pause_since_change, every_poll,
     "asks: poll clock | does: count_idle from_now\n"},
    {"a FIFO, the only operand by descriptor", fifo, same, single,
     by_descriptor,
     "asks: set_flag | does: await read a_buffer from 0 note_blocking "
     "waits\n"},
    {"a FIFO among others", fifo, fifo_same, loop, by_descriptor,
     "asks: set_flag poll | does: note_blocking count_idle\n"},
    {"a FIFO that refuses the flag", fifo, flag_refused, loop, by_descriptor,
     "asks: set_flag | does: await read a_buffer from 0\n"},
    {"missing, still missing", missing, gone, loop, by_name,
     "asks: reopen | does: close_new lose_file No such file or directory\n"},
    {"missing, still missing, told under --retry", missing_told, gone, loop,
     by_name_retry,
     "asks: reopen | does: close_new lose_file No such file or directory "
     "told\n"},
    {"missing, appeared", missing, created, single, by_name,
     "asks: reopen | does: say appeared install_file\n"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(play_turn(c.f, c.a, c.loop, c.s), c.want);
  }
}

}  // namespace
