// quotearg: names quoted for the user's locale, in reusable slots, so that a
// diagnostic always stays on one line and shows every byte of the name.
// Results live in process-wide slots: a result stays valid until the next
// quoting call on the same slot, so one message takes each of its quoted
// texts from a slot of its own.
#pragma once
#include <cstddef>
#include <cstdint>

enum quoting_style {
  literal_quoting_style,       // the text unchanged
  shell_quoting_style,         // apostrophes, only where the shell needs them
  shell_always_quoting_style,  // apostrophes, always
  c_quoting_style,             // a C string literal
  c_maybe_quoting_style,       // a C string literal, only where needed
  escape_quoting_style,        // backslash escapes, no marks
  locale_quoting_style,        // the locale's marks, backslash escapes
  clocale_quoting_style,       // the same, with '"' as the fallback mark
  custom_quoting_style         // the caller's marks, backslash escapes
};

// The names of the styles for option arguments, null-terminated, and the
// styles they stand for.
extern char const *const quoting_style_args[];
extern enum quoting_style const quoting_style_vals[];

// Flags of quoting_options.
enum {
  QA_ELIDE_NULL_BYTES = 0x01,    // drop NULs in styles without escapes
  QA_ELIDE_OUTER_QUOTES = 0x02,  // no marks when the text needs none
  QA_SPLIT_TRIGRAPHS = 0x04,     // "??X" written so it is no trigraph
};

struct quoting_options {
  enum quoting_style style;
  int flags;
  // Bit C % 32 of word C / 32 asks for a backslash before byte C.
  uint32_t quote_these_too[8];
  // The marks of custom_quoting_style; null otherwise.
  char const *left_quote;
  char const *right_quote;
};

// Options of style S with every other field zero; S must not be
// custom_quoting_style.
struct quoting_options quoting_options_from_style(enum quoting_style s);

// Sets the extra-backslash bit of byte C in O (the default options when O
// is null) to I & 1; returns the bit's previous value.
int set_char_quoting(struct quoting_options *o, char c, int i);

// Formats ARG (ARGSIZE bytes, or up to its NUL when ARGSIZE is SIZE_MAX)
// into BUFFER of BUFFERSIZE bytes.  Returns the length the whole result
// needs, without its NUL; bytes past BUFFERSIZE are counted but not stored,
// and the NUL is stored only when room is left.  A BUFFERSIZE of 0 only
// measures.  LEFT_QUOTE and RIGHT_QUOTE are read for custom_quoting_style.
size_t quotearg_buffer_restyled(char *buffer, size_t buffersize,
                                char const *arg, size_t argsize,
                                enum quoting_style style, int flags,
                                uint32_t const *quote_these_too,
                                char const *left_quote,
                                char const *right_quote);

// The quotation mark for MSGID ("`" for the left mark, "'" for the right):
// the catalogue's translation when there is one, else the mark that suits
// the locale's character set.
char const *gettext_quote(char const *msgid, enum quoting_style s);

// ARG (ARGSIZE bytes, SIZE_MAX for up to its NUL) quoted with OPTIONS in
// slot N (0 or more).  errno is unchanged.
char *quotearg_n_options(int n, char const *arg, size_t argsize,
                         struct quoting_options const *options);

// ARG quoted in style S, in slot N.
char *quotearg_n_style(int n, enum quoting_style s, char const *arg);

// ARG quoted in the locale style, in slot 0 (quote) or slot N (quote_n).
char const *quote(char const *arg);
char const *quote_n(int n, char const *arg);
char const *quote_n_mem(int n, char const *arg, size_t argsize);

// Whether the locale style would show some byte of ARG (ARGSIZE bytes, or
// up to its NUL when ARGSIZE is SIZE_MAX) as an escape for what it is: a
// control character, or an invalid or non-printable character.  A
// backslash or a quotation mark is no such byte.  errno is unchanged, also
// by quote_unprintable.
bool quotearg_unprintable(char const *arg, size_t argsize);

// ARG as it is when quotearg_unprintable finds nothing in it, else quote
// (ARG): for the messages that show a name unquoted, so that an ordinary
// name reads as always and no name acts on the terminal.
char const *quote_unprintable(char const *arg);

// Frees every slot buffer but the static one and goes back to one slot.
void quotearg_free();
