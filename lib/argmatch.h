// argmatch: an argument matched against a list of words, where any
// unambiguous prefix selects a word, and the report of a failed match.
// What a failed match does after its report is the caller's to say.
#pragma once
#include <cstddef>

// What a failed match calls after its report.
using argmatch_exit_fn = void (*)();

// The index of the word of ARGLIST (ended by a null pointer) that ARG
// selects: -1 when none, -2 when ambiguous.  VALLIST is null or an array of
// VALSIZE-byte values parallel to ARGLIST; words with equal values are
// never ambiguous with each other.
ptrdiff_t argmatch(char const *arg, char const *const *arglist,
                   void const *vallist, size_t valsize);

// Diagnoses ARG given for CONTEXT; PROBLEM is -1 (invalid) or -2
// (ambiguous).
void argmatch_invalid(char const *context, char const *value,
                      ptrdiff_t problem);

// Lists the words on standard error, words of one value on one line.
void argmatch_valid(char const *const *arglist, void const *vallist,
                    size_t valsize);

// argmatch, and on failure the report and EXIT_FN; -1 only if EXIT_FN
// returns.
ptrdiff_t xargmatch(char const *context, char const *arg,
                    char const *const *arglist, void const *vallist,
                    size_t valsize, argmatch_exit_fn exit_fn);
