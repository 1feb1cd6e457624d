// extract.cc: writes the requested part of one open descriptor: the last
// lines or bytes, or everything from line or byte K on.  Regular files are
// served by seeking (a backward scan for lines); anything else is read
// sequentially, keeping only what may still be needed.
#include "extract.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

#include "copy.h"
#include "error.h"
#include "gettext.h"
#include "memrchr.h"
#include "output.h"
#include "quotearg.h"
#include "run_record.h"
#include "safe-read.h"
#include "system.h"
#include "xmalloc.h"

namespace {

// The descriptor that the initial output reads, the name that its messages
// give, and the run that it is read in.
struct Source {
  Run &run;
  // The run's system, at hand for the reads of every block.
  System const *os;
  char const *display_name;
  int fd;
  // The last bytes written of it, kept when a caller asks.
  Last_bytes *shown;
};

// Reads up to N bytes of SRC into BUF: the count, 0 at its end, or
// SAFE_READ_ERROR once the failure is reported.
inline size_t read_reporting(Source const &src, char *buf, size_t n)
{
  size_t const got = src.os->read(src.fd, buf, n);
  if (got == SAFE_READ_ERROR)
    error(0, errno, _("error reading %s"), quote(src.display_name));
  return got;
}

// lseek on SRC, or the end of the run.
inline off_t seek(Source const &src, off_t offset, int whence)
{
  return xlseek(src.run, src.fd, offset, whence, src.display_name);
}

// The rest of SRC, up to N_BYTES, copied to standard output.
inline uintmax_t copy_rest(Source const &src, uintmax_t n_bytes)
{
  return dump_remainder(src.run, src.display_name, src.fd, n_bytes, src.shown);
}

// Writes the N bytes at P of SRC's output.
inline void show(Source const &src, char const *p, size_t n)
{
  xwrite_stdout(src.run, p, n);
  if (src.shown != nullptr)
    keep_last_bytes(src.shown, p, n);
}

// The seek paths take a regular file's size, and its end offset, as the
// measure of what it holds.  The kernel's pseudo-files say 0 whatever they
// hold (or a page, which file_lines and rendle_bytes find out when the end
// is not there); they are read from the start like pipes.
bool size_is_a_measure(struct stat const &stats)
{
  return stats.st_size > 0;
}

bool pipe_lines(Source const &src, uintmax_t n_lines, uintmax_t *read_pos);

// Writes the last N_LINES of the region from START_POS to END_POS of FD, a
// regular file, scanning it backwards a block at a time; false after a
// read error (reported).  *READ_POS ends where the reading stopped.
bool file_lines(Source const &src, uintmax_t n_lines, off_t start_pos,
                off_t end_pos, uintmax_t *read_pos)
{
  char buffer[READ_BUFSIZE];
  if (n_lines == 0)
    return true;
  uintmax_t const n_asked = n_lines;

  // Block boundaries lie at start_pos plus multiples of the block size, so
  // the first block read is the short end piece.
  size_t block = static_cast<size_t>((end_pos - start_pos)
                                     % static_cast<off_t>(READ_BUFSIZE));
  if (block == 0)
    block = READ_BUFSIZE;
  off_t pos = end_pos - static_cast<off_t>(block);

  for (bool first_block = true;; first_block = false) {
    seek(src, pos, SEEK_SET);
    size_t const bytes_read = read_reporting(src, buffer, block);
    if (bytes_read == SAFE_READ_ERROR)
      return false;
    if (bytes_read < block) {
      // The file ends before the end it promised: a pseudo-file whose size
      // is no measure of what it holds, or one that shrank since the end
      // was probed.  Nothing is written yet, so it is read from the start
      // of the region instead, like a pipe.
      seek(src, start_pos, SEEK_SET);
      *read_pos = static_cast<uintmax_t>(start_pos);
      return pipe_lines(src, n_asked, read_pos);
    }
    *read_pos = static_cast<uintmax_t>(pos) + bytes_read;

    // An unterminated last line is one of the lines to write.
    if (first_block && buffer[bytes_read - 1] != '\n')
      n_lines--;

    size_t n = bytes_read;
    while (n != 0) {
      char const *nl =
        static_cast<char const *>(find_last_byte(buffer, '\n', n));
      if (nl == nullptr)
        break;
      n = static_cast<size_t>(nl - buffer);
      if (n_lines-- == 0) {
        show(src, nl + 1, bytes_read - (n + 1));
        *read_pos +=
          copy_rest(src, static_cast<uintmax_t>(
                           end_pos - (pos + static_cast<off_t>(bytes_read))));
        return true;
      }
    }

    if (pos == start_pos) {
      // Fewer lines than asked: the whole region.
      seek(src, start_pos, SEEK_SET);
      *read_pos = static_cast<uintmax_t>(start_pos)
                  + copy_rest(src, static_cast<uintmax_t>(end_pos));
      return true;
    }
    pos -= READ_BUFSIZE;
    block = READ_BUFSIZE;
  }
}

// The buffers of the sequential paths: a singly linked list from the
// oldest to the newest, each holding what one or more reads brought.
struct linebuffer {
  char buffer[READ_BUFSIZE];
  size_t nbytes;
  size_t nlines;  // newlines in buffer, plus 1 for an unterminated last line
  struct linebuffer *next;
};
using LBUFFER = linebuffer;

struct charbuffer {
  char buffer[READ_BUFSIZE];
  size_t nbytes;
  struct charbuffer *next;
};
using CBUFFER = charbuffer;

// What the list keeps count of: newlines, or bytes.
template <typename Buffer>
constexpr bool is_line_buffer = std::is_same_v<Buffer, LBUFFER>;

// The units that B holds: its lines, or its bytes.
template <typename Buffer>
size_t units(Buffer const &b)
{
  if constexpr (is_line_buffer<Buffer>)
    return b.nlines;
  else
    return b.nbytes;
}

// The newlines in the N bytes at P.
size_t count_newlines(char const *p, size_t n)
{
  size_t count = 0;
  char const *const end = p + n;
  while ((p = static_cast<char const *>(
            memchr(p, '\n', static_cast<size_t>(end - p))))
         != nullptr) {
    count++;
    p++;
  }
  return count;
}

// The most recent data of a sequential input, as much of it as the last
// N units can need: FIRST the oldest buffer, LAST the newest, TOTAL the
// units held from FIRST to LAST.
template <typename Buffer>
struct Ring {
  Buffer *first;
  Buffer *last;
  size_t total;
};

// A buffer of the ring, uninitialised; running out of memory ends the run.
template <typename Buffer>
Buffer *new_buffer()
{
  return static_cast<Buffer *>(xmalloc(sizeof(Buffer)));
}

// A ring of one empty buffer.
template <typename Buffer>
Ring<Buffer> new_ring()
{
  Buffer *const b = new_buffer<Buffer>();
  b->nbytes = 0;
  if constexpr (is_line_buffer<Buffer>)
    b->nlines = 0;
  b->next = nullptr;
  return Ring<Buffer>{b, b, 0};
}

// Frees every buffer of RING.
template <typename Buffer>
void free_ring(Ring<Buffer> &ring)
{
  for (Buffer *b = ring.first; b != nullptr;) {
    Buffer *const next = b->next;
    free(b);
    b = next;
  }
}

// Reads FD to its end into RING, keeping what the last N_UNITS can need
// and adding every byte read to *READ_POS; false after a read error
// (reported).
template <typename Buffer>
bool fill_ring(Ring<Buffer> &ring, Source const &src, uintmax_t n_units,
               uintmax_t *read_pos)
{
  Buffer *tmp = new_buffer<Buffer>();
  size_t n_read;
  for (;;) {
    n_read = read_reporting(src, tmp->buffer, READ_BUFSIZE);
    if (n_read == 0 || n_read == SAFE_READ_ERROR)
      break;
    *read_pos += n_read;
    tmp->nbytes = n_read;
    if constexpr (is_line_buffer<Buffer>)
      tmp->nlines = count_newlines(tmp->buffer, n_read);
    tmp->next = nullptr;
    ring.total += units(*tmp);

    Buffer *const last = ring.last;
    if (tmp->nbytes + last->nbytes < READ_BUFSIZE) {
      // Pack small reads, so that a slow writer costs no buffer per read.
      memcpy(&last->buffer[last->nbytes], tmp->buffer, tmp->nbytes);
      last->nbytes += tmp->nbytes;
      if constexpr (is_line_buffer<Buffer>)
        last->nlines += tmp->nlines;
    } else {
      ring.last = last->next = tmp;
      Buffer *const first = ring.first;
      if (ring.total - units(*first) > n_units) {
        // The later buffers hold all that can be needed: reuse the oldest.
        tmp = first;
        ring.total -= units(*first);
        ring.first = first->next;
      } else {
        tmp = new_buffer<Buffer>();
      }
    }
  }
  free(tmp);
  return n_read != SAFE_READ_ERROR;
}

// Where the output begins in B when SKIP of its units are not written:
// just after its SKIP-th newline, or after SKIP bytes.
char const *skip_units(LBUFFER const &b, size_t skip)
{
  char const *begin = b.buffer;
  char const *const end = b.buffer + b.nbytes;
  for (; skip != 0; skip--)
    begin = static_cast<char const *>(
              memchr(begin, '\n', static_cast<size_t>(end - begin)))
            + 1;
  return begin;
}

char const *skip_units(CBUFFER const &b, size_t skip)
{
  return b.buffer + skip;
}

// Writes the last N_UNITS that RING holds.  Only the buffer where the
// output begins is looked at again.
template <typename Buffer>
void write_last_units(Source const &src, Ring<Buffer> const &ring,
                      uintmax_t n_units)
{
  Buffer const *b = ring.first;
  size_t total = ring.total;
  while (total - units(*b) > n_units) {
    total -= units(*b);
    b = b->next;
  }

  // Past the while loop TOTAL - N_UNITS is at most the units of B, a size.
  char const *const begin =
    total > n_units ? skip_units(*b, static_cast<size_t>(total - n_units))
                    : b->buffer;
  show(src, begin, static_cast<size_t>(b->buffer + b->nbytes - begin));
  for (b = b->next; b != nullptr; b = b->next)
    show(src, b->buffer, b->nbytes);
}

// Writes the last N_LINES of FD, read to its end; false after a read error,
// with nothing written.
bool pipe_lines(Source const &src, uintmax_t n_lines, uintmax_t *read_pos)
{
  Ring<LBUFFER> ring = new_ring<LBUFFER>();
  bool const ok = fill_ring(ring, src, n_lines, read_pos);
  LBUFFER &last = *ring.last;
  // Empty input, or no line asked for: nothing to write.
  if (ok && last.nbytes != 0 && n_lines != 0) {
    // An unterminated last line is one of the lines to write.
    if (last.buffer[last.nbytes - 1] != '\n') {
      last.nlines++;
      ring.total++;
    }
    write_last_units(src, ring, n_lines);
  }
  free_ring(ring);
  return ok;
}

// Writes the last N_BYTES of FD, read to its end; false after a read error,
// with nothing written.
bool pipe_bytes(Source const &src, uintmax_t n_bytes, uintmax_t *read_pos)
{
  Ring<CBUFFER> ring = new_ring<CBUFFER>();
  bool const ok = fill_ring(ring, src, n_bytes, read_pos);
  if (ok)
    write_last_units(src, ring, n_bytes);
  free_ring(ring);
  return ok;
}

// What a skip from the start came to.
enum class Skip {
  reached,      // the start, and what followed it in its buffer written
  input_ended,  // the input ended first: nothing more to write
  read_failed,  // a read failed (reported)
};

// Reads FD past its first N_BYTES and writes what the last read brought
// beyond them, adding every byte read to *READ_POS.
Skip start_bytes(Source const &src, uintmax_t n_bytes, uintmax_t *read_pos)
{
  char buffer[READ_BUFSIZE];
  while (n_bytes > 0) {
    size_t const bytes_read = read_reporting(src, buffer, READ_BUFSIZE);
    if (bytes_read == 0)
      return Skip::input_ended;
    if (bytes_read == SAFE_READ_ERROR)
      return Skip::read_failed;
    *read_pos += bytes_read;
    if (bytes_read <= n_bytes) {
      n_bytes -= bytes_read;
    } else {
      // Below bytes_read here, so N_BYTES fits a size.
      size_t const skip = static_cast<size_t>(n_bytes);
      show(src, &buffer[skip], bytes_read - skip);
      break;
    }
  }
  return Skip::reached;
}

// Reads FD past its first N_LINES newlines and writes what the last read
// brought beyond them, adding every byte read to *READ_POS.
Skip start_lines(Source const &src, uintmax_t n_lines, uintmax_t *read_pos)
{
  char buffer[READ_BUFSIZE];
  if (n_lines == 0)
    return Skip::reached;
  for (;;) {
    size_t const bytes_read = read_reporting(src, buffer, READ_BUFSIZE);
    if (bytes_read == 0)
      return Skip::input_ended;
    if (bytes_read == SAFE_READ_ERROR)
      return Skip::read_failed;
    *read_pos += bytes_read;
    char const *p = buffer;
    char const *const end = buffer + bytes_read;
    while (char const *nl = static_cast<char const *>(
             memchr(p, '\n', static_cast<size_t>(end - p)))) {
      p = nl + 1;
      if (--n_lines == 0) {
        show(src, p, static_cast<size_t>(end - p));
        return Skip::reached;
      }
    }
  }
}

// Writes the lines of FD, whose status is STATS, that S asks for; true on
// success, failures reported.
bool rendle_lines(Run_settings const &s, Source const &src,
                  struct stat const &stats, uintmax_t *read_pos)
{
  uintmax_t const n_lines = s.count;
  if (s.from_start) {
    Skip const t = start_lines(src, n_lines, read_pos);
    if (t != Skip::reached)
      return t == Skip::input_ended;
    *read_pos += copy_rest(src, COPY_TO_EOF);
    return true;
  }

  // Only what lies after the current offset counts, so an inherited
  // descriptor that was already advanced is served from there.
  off_t start_pos = -1;
  off_t end_pos;
  if (!s.presume_input_pipe && S_ISREG(stats.st_mode)
      && size_is_a_measure(stats)
      && (start_pos = src.os->lseek(src.fd, 0, SEEK_CUR)) != -1
      && start_pos < (end_pos = src.os->lseek(src.fd, 0, SEEK_END))) {
    *read_pos = static_cast<uintmax_t>(end_pos);
    return file_lines(src, n_lines, start_pos, end_pos, read_pos);
  }

  // The end probe moved the offset.
  if (start_pos != -1)
    seek(src, start_pos, SEEK_SET);
  return pipe_lines(src, n_lines, read_pos);
}

// Writes the bytes of FD, whose status is STATS, that S asks for; true on
// success, failures reported.
bool rendle_bytes(Run_settings const &s, Source const &src,
                  struct stat const &stats, uintmax_t *read_pos)
{
  uintmax_t const n_bytes = s.count;
  bool const seekable = !s.presume_input_pipe && S_ISREG(stats.st_mode)
                        && n_bytes <= static_cast<uintmax_t>(INTMAX_MAX);

  if (s.from_start) {
    if (seekable) {
      seek(src, static_cast<off_t>(n_bytes), SEEK_CUR);
      *read_pos += n_bytes;
    } else {
      Skip const t = start_bytes(src, n_bytes, read_pos);
      if (t != Skip::reached)
        return t == Skip::input_ended;
    }
    *read_pos += copy_rest(src, COPY_TO_EOF);
    return true;
  }

  // The offsets are probed quietly: a file whose end cannot be found is
  // read like a pipe.
  off_t current_pos, end_pos;
  if (seekable && size_is_a_measure(stats)
      && (current_pos = src.os->lseek(src.fd, 0, SEEK_CUR)) >= 0
      && (end_pos = src.os->lseek(src.fd, 0, SEEK_END)) >= 0) {
    uintmax_t const bytes_remaining =
      current_pos < end_pos ? static_cast<uintmax_t>(end_pos - current_pos)
                            : 0;
    if (bytes_remaining <= n_bytes) {
      *read_pos = static_cast<uintmax_t>(seek(src, current_pos, SEEK_SET));
      *read_pos += copy_rest(src, n_bytes);
      return true;
    }
    // A file emptied since its end was probed is shorter than N_BYTES: the
    // seek from its end fails, and the file is read from the start instead.
    off_t const from =
      src.os->lseek(src.fd, -static_cast<off_t>(n_bytes), SEEK_END);
    if (from < 0 && errno != EINVAL)
      seek_failed(-static_cast<off_t>(n_bytes), SEEK_END, src.display_name);
    // The first buffer is read before anything is written: a file that
    // ends before the end it promised is read from the start instead.
    char buffer[READ_BUFSIZE];
    size_t const want = n_bytes < READ_BUFSIZE ? static_cast<size_t>(n_bytes)
                                               : READ_BUFSIZE;
    size_t const got =
      from < 0 || want == 0 ? 0 : read_reporting(src, buffer, want);
    if (got == SAFE_READ_ERROR)
      exit(EXIT_FAILURE);
    if (from >= 0 && got == want) {
      show(src, buffer, got);
      *read_pos = static_cast<uintmax_t>(from) + got
                  + copy_rest(src, n_bytes - got);
      return true;
    }
    seek(src, current_pos, SEEK_SET);
    *read_pos = static_cast<uintmax_t>(current_pos);
  }

  return pipe_bytes(src, n_bytes, read_pos);
}

}  // namespace

bool rendle(Run &run, Run_settings const &s, char const *display_name, int fd,
            uintmax_t *read_pos, Last_bytes *shown)
{
  *read_pos = 0;
  Source const src = {run, run.os, display_name, fd, shown};
  struct stat stats;
  if (run.os->fstat(fd, &stats) != 0) {
    error(0, errno, _("cannot fstat %s"), quote(display_name));
    return false;
  }
  return s.count_lines ? rendle_lines(s, src, stats, read_pos)
                       : rendle_bytes(s, src, stats, read_pos);
}
