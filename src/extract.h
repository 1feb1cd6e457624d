// extract.h: the initial output of one open descriptor.
#pragma once
#include <cstdint>

#include "copy.h"
#include "run_record.h"
#include "settings.h"

// Writes the part of FD that S asks for, in RUN: the last S.count lines or bytes,
// or all after the first S.count; true on success, failures reported.
// *READ_POS ends as the position reached in FD's data: its offset on the
// seek paths, the bytes read otherwise.  SHOWN, when given, keeps the last
// bytes written.
bool rendle(Run &run, Run_settings const &s, char const *display_name, int fd,
            uintmax_t *read_pos, Last_bytes *shown = nullptr);
