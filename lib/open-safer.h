// open-safer: open() that never hands out descriptors 0, 1 or 2.
#pragma once

// A descriptor of 3 or above, or -1 with errno set.  The mode argument is
// read only with O_CREAT.
int open_safer(char const *file, int flags, ...);
