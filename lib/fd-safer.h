// fd-safer: move a descriptor off the standard numbers 0, 1 and 2.
#pragma once

// FD itself when negative or above 2; else a duplicate >= 3, FD closed.
int fd_safer(int fd);
