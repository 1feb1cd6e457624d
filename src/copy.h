// copy.h: the copy of a descriptor's data to standard output, and the seek
// and the close that report their failure, which the initial output and
// following share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <unistd.h>

#include "run_record.h"
#include "type-widths.h"

// Every read of file data uses a buffer of this size.
constexpr size_t READ_BUFSIZE = 1024;

// The reserved limits of dump_remainder.
constexpr uintmax_t COPY_TO_EOF = UINTMAX_MAX;
constexpr uintmax_t COPY_A_BUFFER = UINTMAX_MAX - 1;

// How many of the last bytes written from a followed file are kept: the
// witness that tells a rewrite from an append.
constexpr size_t LAST_BYTES_KEPT = 64;

// The last bytes written from one file, up to LAST_BYTES_KEPT; N is fewer
// when fewer were written.
struct Last_bytes {
  size_t n;
  char bytes[LAST_BYTES_KEPT];
};

// The zero bytes of a follow read of a regular file that are not written:
// those it ends in, space a writer has reserved and not filled yet, and
// those it starts with that were shown before following began.  Zero bytes
// that data follows are read again before they are written: a writer that
// fills reserved space in place may have been part way through.
struct Zero_bytes {
  // Given: how many zero bytes at the start of the read were shown
  // already.  Passed over, not written, once data follows them.
  uintmax_t shown;
  // Found: the zero bytes that the read ends in, held back.
  uintmax_t held;
  // Given: the offset in the file that the read starts at; then that of
  // the next byte the copy hands on.
  uintmax_t offset;
};

// Copies up to N_BYTES of FD to standard output (COPY_TO_EOF: to its end;
// COPY_A_BUFFER: one read); returns the count copied, and when LAST is
// given, keeps the last bytes copied in it.  With ZEROS, the zero bytes
// that it names are not written: the count returned takes in those passed
// over, not those held.  A read error ends the run, except that of a
// non-blocking descriptor with nothing to read.
uintmax_t dump_remainder(Run &run, char const *display_name, int fd,
                         uintmax_t n_bytes, Last_bytes *last = nullptr,
                         Zero_bytes *zeros = nullptr);
// Copies what FD's regular file, whose status says SIZE, holds from its
// offset FROM on, and returns the count copied: as dump_remainder does
// with LAST and with ZEROS of SHOWN zero bytes shown before, up to where a
// hole runs to the end of the file (space reserved and not written yet),
// and holding back the zero bytes it ends in: FD is left at their start.
uintmax_t copy_file_on(Run &run, char const *display_name, int fd,
                       uintmax_t from, off_t size, uintmax_t shown,
                       Last_bytes *last);
// The length of the N bytes at P without the zero bytes they end in.
size_t without_trailing_zeros(char const *p, size_t n);
// The count of zero bytes that the N bytes at P start with.
size_t leading_zeros(char const *p, size_t n);
// Keeps in LAST the last bytes of what it held followed by the N bytes at
// P.
void keep_last_bytes(Last_bytes *last, char const *p, size_t n);
// Reports the failure of a seek to OFFSET from WHENCE in DISPLAY_NAME and
// ends the run.
[[noreturn]] void seek_failed(off_t offset, int whence,
                              char const *display_name);

// lseek in RUN, or the end of the run with a message naming DISPLAY_NAME.
// Inline, as the backward scan seeks once a block.
inline off_t xlseek(Run const &run, int fd, off_t offset, int whence,
                    char const *display_name)
{
  off_t const new_offset = run.os->lseek(fd, offset, whence);
  if (new_offset < 0)
    seek_failed(offset, whence, display_name);
  return new_offset;
}
// Closes FD in RUN unless it is -1 or standard input, which is closed only
// at the very end; a failure is reported.
void close_fd(Run const &run, int fd, char const *display_name);
