/*
 * Holds the failure status, 1 unless other code assigns another.
 */
#include "exitfail.h"

volatile int exit_failure = 1;
