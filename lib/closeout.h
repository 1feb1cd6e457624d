// closeout: the exit-time closing of standard output and standard error.
#pragma once

// Registered with atexit; a lost write becomes "write error" and status 1.
void close_stdout();
