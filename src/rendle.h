// rendle.h: the per-operand record, the run settings, and the entry points
// through which the subsystems meet: run control (main.cc, rendle.cc), the
// command line (options.cc), extraction (extract.cc) and following
// (follow.cc).
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>

enum header_mode { multiple_files, always, never };

enum Follow_mode { Follow_name = 1, Follow_descriptor = 2 };

// One record per operand for the whole run.  Invariant: fd is -1 exactly
// when errnum is non-zero.
struct File_spec {
  char const *name;       // operand as given; "-" is standard input
  off_t size;             // offset read and written so far
  struct timespec mtime;  // from the last status taken
  dev_t dev;
  ino_t ino;
  mode_t mode;
  bool ignore;            // no longer followed
  bool remote;
  bool rendleable;        // false only after a failed open under --retry
  int fd;                 // -1 when not open
  int errnum;             // 0 when healthy, -1 for a failure without errno
  int blocking;           // 1 blocking, 0 non-blocking, -1 undetermined
  uintmax_t n_unchanged_stats;
  // The size in the status that mtime and mode come from: a poll that finds
  // the same status finds nothing new, whatever the size says of a
  // pseudo-file, whose size is no measure of what it holds.
  off_t seen_size;
  // The read position lay past the end of the regular file when it was
  // recorded (-c +K on a shorter file, or a pseudo-file): the first change
  // of the file is no truncation, and it is followed from that end.
  bool start_past_end;
};

// Run settings: written while the command line is read, read-only after.
extern bool count_lines;
extern bool from_start;
extern bool forever;
extern Follow_mode follow_mode;
extern bool reopen_inaccessible_files;
extern bool presume_input_pipe;
extern pid_t pid;
extern uintmax_t max_n_unchanged_stats_between_opens;
extern bool print_headers;
extern bool have_read_stdin;

// Every read of file data uses a buffer of this size.
constexpr size_t READ_BUFSIZE = 1024;

// The reserved limits of dump_remainder.
constexpr uintmax_t COPY_TO_EOF = UINTMAX_MAX;
constexpr uintmax_t COPY_A_BUFFER = UINTMAX_MAX - 1;

constexpr uintmax_t DEFAULT_N_LINES = 10;

// Run control: file records and per-file processing (rendle.cc).
bool rendle_file(File_spec *f, uintmax_t n_units);
char const *pretty_name(File_spec const *f);
void xwrite_stdout(char const *buffer, size_t n_bytes);
void write_header(char const *pretty_filename);
void record_open_fd(File_spec *f, int fd, off_t size, struct stat const *st,
                    int blocking);
void close_fd(int fd, char const *filename);
bool valid_file_spec(File_spec const *f);
// Comes before output of F: with headers on, F's header unless F is the
// file whose header standard output showed last.
void switch_output_to(File_spec const *f);
// The types whose end can be followed: regular file, FIFO, socket and
// character device.
bool followable_type(mode_t mode);

// Command line (options.cc).
bool parse_obsolete_option(int argc, char *const *argv, uintmax_t *n_units);
void parse_options(int argc, char **argv, uintmax_t *n_units,
                   enum header_mode *header_mode, double *sleep_interval);
[[noreturn]] void usage(int status);

// Extraction (extract.cc).  Each returns true on success and reports its own
// failures; read_pos is the caller's count of the bytes consumed.
bool rendle(char const *filename, int fd, uintmax_t n_units,
            uintmax_t *read_pos);
bool rendle_lines(char const *pretty_filename, int fd, uintmax_t n_lines,
                  uintmax_t *read_pos);
bool rendle_bytes(char const *pretty_filename, int fd, uintmax_t n_bytes,
                  uintmax_t *read_pos);
bool file_lines(char const *pretty_filename, int fd, uintmax_t n_lines,
                off_t start_pos, off_t end_pos, uintmax_t *read_pos);
bool pipe_lines(char const *pretty_filename, int fd, uintmax_t n_lines,
                uintmax_t *read_pos);
bool pipe_bytes(char const *pretty_filename, int fd, uintmax_t n_bytes,
                uintmax_t *read_pos);
// 0: start reached; -1: input ended before it; 1: read error.
int start_lines(char const *pretty_filename, int fd, uintmax_t n_lines,
                uintmax_t *read_pos);
int start_bytes(char const *pretty_filename, int fd, uintmax_t n_bytes,
                uintmax_t *read_pos);
uintmax_t dump_remainder(char const *pretty_filename, int fd,
                         uintmax_t n_bytes);
off_t xlseek(int fd, off_t offset, int whence, char const *filename);

// Following (follow.cc).
size_t ignore_fifo_and_pipe(File_spec *f, size_t n_files);
void rendle_forever(File_spec *f, size_t n_files, double sleep_interval);
bool any_live_files(File_spec const *f, size_t n_files);
void recheck(File_spec *f, bool blocking);
