// xstrtod: a double from an option argument, through a conversion function
// the caller chooses, with the result reported as a success flag.
#pragma once

// Converts STR with CONVERT.  Fails when nothing was converted, when PTR is
// null and text follows the number, or on overflow; an underflow to 0
// succeeds.  *RESULT gets the value in every case, *PTR (when not null) the
// end of the number.
bool xstrtod(char const *str, char const **ptr, double *result,
             double (*convert)(char const *, char **));
