// xnanosleep: sleeping for a number of seconds given as a double.
#pragma once

// 0 after sleeping SECONDS, -1 with errno set when the clock refuses.  An
// interruption starts the whole interval again.
int xnanosleep(double seconds);
