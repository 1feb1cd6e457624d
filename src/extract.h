// extract.h: the initial output of one open descriptor.
#pragma once
#include <cstdint>

// Writes the part of FD that the run settings and N_UNITS ask for; true on
// success, failures reported.  *READ_POS ends as the position reached in
// FD's data: its offset on the seek paths, the bytes read otherwise.
bool rendle(char const *filename, int fd, uintmax_t n_units,
            uintmax_t *read_pos);
