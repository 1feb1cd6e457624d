// localcharset: the name of the current locale's character set, put into
// its canonical form through the optional alias table "charset.alias".
#pragma once

// The character-set name of the LC_CTYPE locale after the alias table;
// "ASCII" when the locale names none.  Never null.  The result may point
// into the locale's data and is valid until the locale changes.
char const *locale_charset();

// The process-wide alias table, read on first use from "charset.alias" in
// $CHARSETALIASDIR (or the default directory) and kept until exit.
char const *get_charset_aliases();

// The alias table read from "charset.alias" in DIR (the default directory
// when DIR is null or empty): NUL-terminated alias and canonical name in
// turn, ended by an empty alias.  A file that is missing, not a regular
// file, a symbolic link or unreadable gives the empty table; reading stops
// at the first malformed pair.  Never null; the result is heap memory,
// except for the shared empty table.
char const *read_charset_aliases(char const *dir);

// NAME replaced by the canonical name of the first pair of TABLE whose alias
// is NAME or "*"; NAME itself when no pair matches.
char const *resolve_charset_alias(char const *table, char const *name);

// Directory searched when CHARSETALIASDIR is unset or empty.
inline constexpr char const default_charset_alias_dir[] = "/usr/local/lib";
