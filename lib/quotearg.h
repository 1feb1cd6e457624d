// quotearg: names quoted for the user's locale, in reusable slots, so that a
// diagnostic always stays on one line and shows every byte of the name.
#pragma once
#include <cstddef>

enum quoting_style {
  literal_quoting_style,
  shell_quoting_style,
  shell_always_quoting_style,
  c_quoting_style,
  c_maybe_quoting_style,
  escape_quoting_style,
  locale_quoting_style,
  clocale_quoting_style,
  custom_quoting_style
};

// ARG quoted in the locale style, in slot 0 (quote) or slot N (quote_n).
// The result stays valid until the next quoting call on the same slot.
char const *quote(char const *arg);
char const *quote_n(int n, char const *arg);
char *quotearg_n_style(int n, enum quoting_style s, char const *arg);
