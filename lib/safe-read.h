// safe-read: read() without EINTR and without oversized requests.
#pragma once
#include <cstddef>
#include <cstdint>

// The failure result of safe_read; no byte count can equal it.
constexpr size_t SAFE_READ_ERROR = SIZE_MAX;

// Bytes read, 0 at end of file, or SAFE_READ_ERROR with errno set.
size_t safe_read(int fd, void *buf, size_t count);
