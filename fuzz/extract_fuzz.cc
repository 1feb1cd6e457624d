// Differential fuzzing of the extraction paths.  From the input come a
// count, the unit (lines or bytes), the direction (from the start or from
// the end), how the data arrives, and the data itself (at most 64 KiB).
// The same request goes through
//   - a pipe holding all the data,
//   - a packet socket that delivers the data in chunks of fuzzed sizes, so
//     that the packing of short reads is exercised,
//   - a regular file (memfd) at offset 0, which takes the seek paths,
//   - the same file with the descriptor already advanced, possibly past
//     its end, where only what follows the offset counts,
//   - the same file read sequentially (presume_input_pipe set),
// and each one's standard output and read position must match a plain
// model: the last N lines (an unterminated last line counts as a line),
// everything after the K-th newline, the last N bytes, everything from
// byte K on.
//
// Input: byte 0 is flags (bit 0 lines, bit 1 from the start, bits 2-3 how
// the count is made, bits 4-6 the chunk scheme, bit 7 an offset past the
// end); bytes 1-2 the count; byte 3 the seed of the chunk sizes and of the
// offset; the rest the data.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "extract.h"
#include "model.h"
#include "output.h"
#include "run_record.h"
#include "settings.h"

namespace {

constexpr size_t max_data = 64 * 1024;

int out_fd = -1;  // standard output, redirected here
// The run every path is read in, its standard output that file.
Run fuzz_run(&real_system);
int file_fd = -1;  // the regular file

void check(bool ok)
{
  if (!ok)
    abort();
}

// The model.  A count from the start reaches the engine as the number of
// units to skip, one less than the K of "+K".

std::string expected(std::string const &r, bool lines, bool start, uintmax_t n)
{
  // Skipping UINTMAX_MAX units leaves nothing of a bounded input, as does
  // starting at unit UINTMAX_MAX.
  uintmax_t const k = n == UINTMAX_MAX ? n : n + 1;
  if (lines)
    return start ? model::from_line(r, k) : model::last_lines(r, n);
  return start ? model::from_byte(r, k) : model::last_bytes(r, n);
}

// Running one path with standard output captured.

std::string run(Run_settings const &s, int fd, uintmax_t *read_pos)
{
  flush_output(fuzz_run);
  check(ftruncate(out_fd, 0) == 0 && lseek(out_fd, 0, SEEK_SET) == 0);
  check(rendle(fuzz_run, s, "fuzz input", fd, read_pos));
  flush_output(fuzz_run);
  off_t const size = lseek(out_fd, 0, SEEK_END);
  std::string out(static_cast<size_t>(size), '\0');
  check(pread(out_fd, out.data(), out.size(), 0) == size);
  return out;
}

// The chunk sizes of one delivery: all at least 1, at most 1024.
std::vector<size_t> chunks(size_t total, int scheme, uint8_t seed)
{
  std::vector<size_t> c;
  uint32_t x = seed * 2654435761u + 1;
  auto next = [&x](size_t lo, size_t hi) {
    x = x * 1103515245u + 12345u;
    return lo + (x >> 8) % (hi - lo + 1);
  };
  for (size_t done = 0, i = 0; done < total; i++) {
    size_t n;
    switch (scheme) {
    case 1: n = 1; break;
    case 2: n = next(1, 16); break;
    case 3: n = next(1, 1024); break;
    case 4: n = 1023; break;
    case 5: n = i % 2 ? 1023 : 1; break;
    case 6: n = 1024; break;
    default: n = next(512, 1024); break;
    }
    n = std::min(n, total - done);
    c.push_back(n);
    done += n;
  }
  return c;
}

std::string through_pipe(Run_settings const &s, std::string const &d,
                         uintmax_t *read_pos, bool *ran)
{
  int p[2];
  check(pipe2(p, O_CLOEXEC) == 0);
  fcntl(p[1], F_SETFL, O_NONBLOCK);
  size_t done = 0;
  while (done < d.size()) {
    ssize_t const w = write(p[1], d.data() + done, d.size() - done);
    if (w <= 0)
      break;
    done += static_cast<size_t>(w);
  }
  close(p[1]);
  std::string out;
  *ran = done == d.size();
  if (*ran)
    out = run(s, p[0], read_pos);
  close(p[0]);
  return out;
}

std::string through_packets(Run_settings const &s, std::string const &d,
                            uintmax_t *read_pos, int scheme, uint8_t seed)
{
  int sv[2];
  check(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == 0);
  std::vector<size_t> const sizes = chunks(d.size(), scheme, seed);
  // Each read takes one packet whole, so the reads bring exactly these
  // sizes, whatever the timing.
  std::thread writer([&] {
    size_t off = 0;
    for (size_t c : sizes) {
      if (send(sv[1], d.data() + off, c, MSG_NOSIGNAL)
          != static_cast<ssize_t>(c))
        break;
      off += c;
    }
    close(sv[1]);
  });
  std::string const out = run(s, sv[0], read_pos);
  // A writer still sending, should the reader have stopped early, fails
  // instead of waiting.
  shutdown(sv[0], SHUT_RDWR);
  writer.join();
  close(sv[0]);
  return out;
}

void load_file(std::string const &d)
{
  check(ftruncate(file_fd, 0) == 0);
  check(pwrite(file_fd, d.data(), d.size(), 0)
        == static_cast<ssize_t>(d.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  out_fd = memfd_create("extract-stdout", MFD_CLOEXEC);
  file_fd = memfd_create("extract-file", MFD_CLOEXEC);
  check(out_fd >= 0 && file_fd >= 0);
  fflush(stdout);
  check(dup2(out_fd, 1) == 1);
  setup_output(fuzz_run);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  if (size < 4 || size - 4 > max_data)
    return 0;
  bool const lines = data[0] & 1;
  bool const start = data[0] & 2;
  int const count_kind = (data[0] >> 2) & 3;
  int const scheme = (data[0] >> 4) & 7;
  bool const past_end = data[0] & 0x80;
  unsigned const raw = data[1] | (unsigned{data[2]} << 8);
  uint8_t const seed = data[3];
  std::string const d(reinterpret_cast<char const *>(data + 4), size - 4);

  size_t units = d.size();
  if (lines) {
    units = 1;
    for (char c : d)
      units += c == '\n';
  }
  uintmax_t n;
  switch (count_kind) {
  case 1: n = raw; break;
  case 2: {
    uintmax_t const big[] = {UINTMAX_MAX,        UINTMAX_MAX - 1,
                             INTMAX_MAX,         uintmax_t(INTMAX_MAX) + 1,
                             uintmax_t(1) << 32, (uintmax_t(1) << 32) + 1};
    n = big[raw % std::size(big)];
    break;
  }
  default: n = raw % (units + 2); break;
  }

  Run_settings s;
  s.count_lines = lines;
  s.from_start = start;
  s.count = n;
  bool const seek_bytes = !lines && n <= uintmax_t(INTMAX_MAX);

  // Sequential: the whole data is the region, and all of it is read.
  std::string const want = expected(d, lines, start, n);
  uintmax_t pos = 12345;
  bool ran = false;
  std::string got = through_pipe(s, d, &pos, &ran);
  check(!ran || (got == want && pos == d.size()));
  if (scheme != 0) {
    pos = 12345;
    got = through_packets(s, d, &pos, scheme, seed);
    check(got == want && pos == d.size());
  }

  // The offset P of the advanced descriptor, perhaps past the end.
  off_t const p = past_end ? static_cast<off_t>(d.size() + 1 + seed % 3)
                           : static_cast<off_t>(d.size() * seed / 255);
  // A byte start is sought, not read.  Offsets beyond what the file system
  // holds make the seek (or, near the largest offset, the read there) fail
  // by design, which is no case for a differential check.
  bool const seek_too_far = !lines && start && seek_bytes
                            && n + static_cast<uintmax_t>(p)
                                 > (uintmax_t(1) << 40);
  load_file(d);

  // Regular file at offset 0.
  if (!seek_too_far) {
    check(lseek(file_fd, 0, SEEK_SET) == 0);
    pos = 12345;
    got = run(s, file_fd, &pos);
    check(got == want);
    // Every path reads to the end, except a seek past it for bytes.
    if (!lines && start && seek_bytes)
      check(pos == std::max<uintmax_t>(n, d.size()));
    else
      check(pos == d.size());
  }

  // Regular file with the descriptor already advanced to P: only what
  // follows P counts.
  std::string const region =
    static_cast<size_t>(p) < d.size() ? d.substr(static_cast<size_t>(p)) : "";
  std::string const want_region = expected(region, lines, start, n);
  if (!seek_too_far) {
    check(lseek(file_fd, p, SEEK_SET) == p);
    pos = 12345;
    got = run(s, file_fd, &pos);
    check(got == want_region);
    uintmax_t const rest = region.size();
    uintmax_t const up = static_cast<uintmax_t>(p);
    if (lines && !start)
      check(pos == (up < d.size() ? d.size() : 0));
    else if (lines || !seek_bytes)
      check(pos == rest);
    else if (start)
      check(pos == n + (up + n < d.size() ? d.size() - up - n : 0));
    else if (d.empty())
      check(pos == 0);  // a size of 0 is read like a pipe
    else
      check(pos == (up < d.size() ? d.size() : up));
  }

  // The same file read as a pipe would be.
  Run_settings sequential = s;
  sequential.presume_input_pipe = true;
  check(lseek(file_fd, p, SEEK_SET) == p);
  pos = 12345;
  got = run(sequential, file_fd, &pos);
  check(got == want_region && pos == region.size());
  return 0;
}
