// version-etc: the --version text (name and version, copyright, licence,
// authors).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Format of the copyright line: "(C)" translated (%s) and the year (%d).
extern char const version_etc_copyright[];

// Writes the version text.  COMMAND_NAME may be null; at least one author.
void version_etc_arn(FILE *stream, char const *command_name,
                     char const *package, char const *version,
                     char const *const *authors, size_t n_authors);
// The same with at most ten names of AUTHORS, up to its null pointer.
void version_etc_va(FILE *stream, char const *command_name,
                    char const *package, char const *version, va_list authors);
// The author names follow VERSION and end with a null pointer.
void version_etc(FILE *stream, char const *command_name, char const *package,
                 char const *version, /* char const *author, */...)
  __attribute__((sentinel));
