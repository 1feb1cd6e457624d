// extract.h: the initial output of one open descriptor, and the copying and
// seeking that following shares with it.
#pragma once
#include <cstdint>
#include <sys/types.h>

#include "type-widths.h"

// The reserved limits of dump_remainder.
constexpr uintmax_t COPY_TO_EOF = UINTMAX_MAX;
constexpr uintmax_t COPY_A_BUFFER = UINTMAX_MAX - 1;

// Writes the part of FD that the run settings and N_UNITS ask for; true on
// success, failures reported.  *READ_POS ends as the position reached in
// FD's data: its offset on the seek paths, the bytes read otherwise.
bool rendle(char const *filename, int fd, uintmax_t n_units,
            uintmax_t *read_pos);
// Copies up to N_BYTES of FD to standard output (COPY_TO_EOF: to its end;
// COPY_A_BUFFER: one read); returns the count copied.  A read error ends
// the run, except that of a non-blocking descriptor with nothing to read.
uintmax_t dump_remainder(char const *pretty_filename, int fd,
                         uintmax_t n_bytes);
// lseek, or the end of the run with a message naming FILENAME.
off_t xlseek(int fd, off_t offset, int whence, char const *filename);
