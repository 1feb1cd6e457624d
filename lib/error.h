// error: the one writer of diagnostics, "PROGRAM: MESSAGE[: SYSTEM TEXT]".
#pragma once

// Writes one diagnostic line after flushing standard output; exits with
// STATUS when it is not 0.  ERRNUM 0 means no system error text.
void error(int status, int errnum, char const *message, ...)
  __attribute__((format(printf, 3, 4)));

// Called before each diagnostic, so that it follows the output written
// before it; a failure is left to the exit-time check.  The default flushes
// the standard output stream while descriptor 1 is open.
extern void (*flush_stdout_before_error)();
