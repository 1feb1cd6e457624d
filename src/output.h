// output.h: standard output, where every operand's data goes, and the
// header rule: with headers on, data comes under its own file's header,
// which is written whenever the output turns to another file.
#pragma once
#include <cstddef>

#include "settings.h"

struct Run;

// Gives RUN's standard output a large buffer unless a terminal watches it,
// which is given each line as it is completed.  Every byte of it goes
// through RUN's system; a diagnostic comes after what was written before
// it, and the exit-time close is this run's.
void setup_output(Run &run);
// The most data worth gathering before it goes to standard output: a
// terminal is given each read as it comes.
size_t output_chunk(Run const &run);
// Writes N_BYTES of BUFFER; a failure to store any of it ends the run.
void xwrite_stdout(Run &run, char const *buffer, size_t n_bytes);
// Writes N_BYTES of BUFFER, a large chunk, past the stream's buffer once
// that is handed on: copying it there would cost more than reading it.
// Failures end the run as xwrite_stdout's do, with the same messages.
void write_chunk_stdout(Run &run, char const *buffer, size_t n_bytes);
// Comes before output of OPERAND, which tells one operand from another,
// also of the same name: with headers on in S, the header that names it
// HEADER_NAME, unless OPERAND's header is the one that standard output
// showed last.
void switch_output_to(Run &run, char const *operand, char const *header_name,
                      Run_settings const &s);
// Hands what is buffered to standard output; a failure ends the run.
void flush_output(Run &run);
// Writes what is buffered and closes standard output: 0, or -1 when output
// was lost, with errno the cause (0 when an earlier write lost it).
int close_output(Run &run);
// The exit-time close, registered with atexit, of the run that
// setup_output set up last: a loss of output becomes "write error" and
// status 1; standard error is closed too.
void close_stdout();
// Sleeps SECONDS between passes of the follow loop, as xnanosleep does and
// with its result.  When standard output is a pipe, FIFO or socket it waits
// on it instead, so that a reader that has gone ends the run at once, as a
// write to it would: by the broken-pipe signal, or where that is ignored
// or blocked, with "write error" and status 1.
int pause_watching_output(Run &run, double seconds);
// Before a read of FD that may wait for data: waits until it has some, or
// its end, and watches standard output's reader meanwhile as
// pause_watching_output does.
void await_input_watching_output(Run &run, int fd);
