// dup-safer: duplicate a descriptor onto a number of 3 or above.
#pragma once

// The lowest free descriptor >= 3 for the same open file, or -1.
int dup_safer(int fd);
