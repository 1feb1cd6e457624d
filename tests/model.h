// model: the four outputs of the program written the plain way, on a whole
// input held in memory, for tests to compare the real paths against.
#pragma once
#include <cstdint>
#include <string>

namespace model {

// The last N lines; an unterminated last line counts as a line.
std::string last_lines(std::string const &s, uint64_t n);
// The last N bytes.
std::string last_bytes(std::string const &s, uint64_t n);
// Everything from line K on (1 and 0 mean the whole input).
std::string from_line(std::string const &s, uint64_t k);
// Everything from byte K on (1 and 0 mean the whole input).
std::string from_byte(std::string const &s, uint64_t k);

}  // namespace model
