// fpending: whether a stream holds output not yet handed to the system.
#pragma once
#include <cstdio>

// True when STREAM holds output that it has not yet written.  Where the C
// library cannot tell (it has no __fpending), the output is written here
// instead, and true means that failed, with errno saying why.
bool output_pending(FILE *stream);
