// fd-limit: room for the descriptors that a run holds open at once.
#pragma once
#include <cstddef>

// Raises the soft limit on open descriptors so that N_MORE descriptors of
// 3 or above can be opened beside those open now, as far as the hard limit
// allows.  The limit is never lowered.  False when it could not be raised
// as far as that.
bool raise_fd_limit(size_t n_more);
