// posixver: the POSIX version the program conforms to, which the
// environment variable _POSIX2_VERSION can change.
#pragma once

constexpr int DEFAULT_POSIX2_VERSION = 199209;

// _POSIX2_VERSION when it is a whole decimal number (limited to the range
// of int), else DEFAULT_POSIX2_VERSION.
int posix2_version();
