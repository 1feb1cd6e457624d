// memrchr: the last occurrence of a byte in a buffer.
#pragma once
#include <cstddef>

// The last byte equal to BYTE among the first N of BUFFER, or null; the C
// library's memrchr where it has one.
void const *find_last_byte(void const *buffer, int byte, size_t n);
