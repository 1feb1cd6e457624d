/*
 * Prints the text for a --version request to a stream. The entry points form a chain: version_etc
 * turns its arguments into a va_list, version_etc_va gathers that list into an array, and
 * version_etc_arn does the printing from the array and its count. The count picks the message and
 * how many elements are read, so it must not exceed the names the array holds.
 */
#include "version-etc.h"

#include "gettext.h"

static constexpr int COPYRIGHT_YEAR = 2026;

char const version_etc_copyright[] = "Copyright %s %d The wexkit developers";

void version_etc_arn(FILE *stream, char const *command_name,
                     char const *package, char const *version,
                     char const *const *authors, size_t n_authors)
{
  if (command_name)
    fprintf(stream, "%s (%s) %s\n", command_name, package, version);
  else
    fprintf(stream, "%s %s\n", package, version);

  // The arguments are a string and then an int, so version_etc_copyright must keep its %s before
  // its %d.
  fprintf(stream, version_etc_copyright, _("(C)"), COPYRIGHT_YEAR);
  fputs(_("\n"
          "License MIT: <https://opensource.org/licenses/MIT>.\n"
          "This is free software: you are free to change and redistribute "
          "it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n"
          "\n"),
        stream);

  char const *const *a = authors;
  // Each count has a whole sentence as its message, so a translation can set its own word order
  // and punctuation.
  switch (n_authors) {
  case 0:
    // The caller names the authors itself.
    break;
  case 1: fprintf(stream, _("Written by %s.\n"), a[0]); break;
  case 2: fprintf(stream, _("Written by %s and %s.\n"), a[0], a[1]); break;
  case 3:
    fprintf(stream, _("Written by %s, %s, and %s.\n"), a[0], a[1], a[2]);
    break;
  case 4:
    fprintf(stream, _("Written by %s, %s, %s,\nand %s.\n"), a[0], a[1], a[2],
            a[3]);
    break;
  case 5:
    fprintf(stream, _("Written by %s, %s, %s,\n%s, and %s.\n"), a[0], a[1],
            a[2], a[3], a[4]);
    break;
  case 6:
    fprintf(stream, _("Written by %s, %s, %s,\n%s, %s, and %s.\n"), a[0], a[1],
            a[2], a[3], a[4], a[5]);
    break;
  case 7:
    fprintf(stream, _("Written by %s, %s, %s,\n%s, %s, %s, and %s.\n"), a[0],
            a[1], a[2], a[3], a[4], a[5], a[6]);
    break;
  case 8:
    fprintf(stream, _("Written by %s, %s, %s,\n%s, %s, %s, %s,\nand %s.\n"),
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    break;
  case 9:
    fprintf(stream,
            _("Written by %s, %s, %s,\n%s, %s, %s, %s,\n%s, and %s.\n"), a[0],
            a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    break;
  default:
    // Ten names or more: the first nine, "and others".
    fprintf(stream,
            _("Written by %s, %s, %s,\n%s, %s, %s, %s,\n%s, %s, and "
              "others.\n"),
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    break;
  }
}

void version_etc_va(FILE *stream, char const *command_name,
                    char const *package, char const *version, va_list authors)
{
  char const *authtab[10];
  size_t n_authors = 0;
  // Ten slots are enough because the tenth name is only counted: with 12 names the loop stops at
  // n_authors 10, and the default case prints the first nine. A shorter list must end in a null
  // pointer, or va_arg would read past the arguments.
  while (n_authors < 10) {
    char const *name = va_arg(authors, char const *);
    if (!name)
      break;
    authtab[n_authors++] = name;
  }
  version_etc_arn(stream, command_name, package, version, authtab, n_authors);
}

void version_etc(FILE *stream, char const *command_name, char const *package,
                 char const *version, ...)
{
  va_list authors;
  va_start(authors, version);
  version_etc_va(stream, command_name, package, version, authors);
  va_end(authors);
}
