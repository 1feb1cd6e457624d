// strerror-r: the C library's text for an error number, into a buffer.
#pragma once
#include <cstddef>

// Puts the text of ERRNUM into BUF, of SIZE bytes, and returns true; false
// when the C library has no text for that number.
bool error_text(int errnum, char *buf, size_t size);
