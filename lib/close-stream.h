// close-stream: close a stream and tell whether any output to it was lost.
#pragma once
#include <cstdio>

// 0 on success; -1 with errno set (0 when an earlier write lost the cause).
int close_stream(FILE *stream);
