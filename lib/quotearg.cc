#include "quotearg.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "gettext.h"
#include "localcharset.h"
#include "xalloc-die.h"
#include "xmalloc.h"

#ifndef PACKAGE
#define PACKAGE "wexkit"
#endif

// Runs parallel to quoting_style_vals, index by index, so both lists must change together; the
// null ends this one, as argmatch requires.
char const *const quoting_style_args[] = {"literal", "shell",   "shell-always",
                                          "c",       "c-maybe", "escape",
                                          "locale",  "clocale", nullptr};

enum quoting_style const quoting_style_vals[] = {
  literal_quoting_style, shell_quoting_style,   shell_always_quoting_style,
  c_quoting_style,       c_maybe_quoting_style, escape_quoting_style,
  locale_quoting_style,  clocale_quoting_style};

// Options of set_char_quoting with a null argument.
static struct quoting_options default_quoting_options;

// The options of quote and quote_n.
static struct quoting_options const quote_quoting_options = {
  locale_quoting_style, 0, {}, nullptr, nullptr};

struct quoting_options quoting_options_from_style(enum quoting_style s)
{
  // A style alone carries no quotation marks, and the formatter aborts on the custom style when
  // either mark is null.
  if (s == custom_quoting_style)
    abort();
  struct quoting_options o = {};
  o.style = s;
  return o;
}

int set_char_quoting(struct quoting_options *o, char c, int i)
{
  unsigned char uc = static_cast<unsigned char>(c);
  uint32_t *word =
    (o != nullptr ? o : &default_quoting_options)->quote_these_too + uc / 32;
  int shift = uc % 32;
  int r = (*word >> shift) & 1;
  *word ^= static_cast<uint32_t>((i & 1) ^ r) << shift;
  return r;
}

namespace {

// Where formatted bytes go: stored while they fit, always counted.
struct Sink {
  char *buffer;
  size_t size;
  // Bytes produced so far, stored or not; going past size tells the caller how much room is
  // needed.
  size_t len;
};

inline void put(Sink &s, char c)
{
  if (s.len < s.size)
    s.buffer[s.len] = c;
  s.len++;
}

void put_text(Sink &s, char const *text)
{
  for (; *text != '\0'; text++)
    put(s, *text);
}

// Three digits are written even for small values, so that a digit after the escape cannot join it:
// byte 1 before "2" gives \0012.
void put_octal(Sink &s, unsigned char c)
{
  put(s, '\\');
  put(s, static_cast<char>('0' + (c >> 6)));
  put(s, static_cast<char>('0' + ((c >> 3) & 7)));
  put(s, static_cast<char>('0' + (c & 7)));
}

inline bool at_end(char const *arg, size_t argsize, size_t i)
{
  return argsize == SIZE_MAX ? arg[i] == '\0' : i >= argsize;
}

bool ascii_equal_nocase(char const *a, char const *b)
{
  for (;; a++, b++) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if ('a' <= ca && ca <= 'z')
      ca = static_cast<unsigned char>(ca - 'a' + 'A');
    if ('a' <= cb && cb <= 'z')
      cb = static_cast<unsigned char>(cb - 'a' + 'A');
    if (ca != cb)
      return false;
    if (ca == '\0')
      return true;
  }
}

bool wants_backslash(uint32_t const *quote_these_too, unsigned char c)
{
  return quote_these_too != nullptr
         && ((quote_these_too[c / 32] >> (c % 32)) & 1);
}

bool is_trigraph_char(char c)
{
  // NUL needs its own test because strchr also finds the terminator of its list.
  return c != '\0' && strchr("=/()'!<>-", c) != nullptr;
}

// The length of the character at I of ARG (ARGSIZE bytes), or for
// stateful encodings of the characters up to the next return to the
// initial state, which are seen as one unit; at least 1.  *PRINTABLE tells
// whether every character of it is printable: an invalid sequence is not,
// nor is one the text ends inside, which then runs to the end.
size_t multibyte_unit(char const *arg, size_t argsize, size_t i,
                      bool *printable)
{
  mbstate_t mbs;
  memset(&mbs, 0, sizeof mbs);
  size_t m = 0;
  *printable = true;
  do {
    wchar_t w;
    size_t bytes = mbrtowc(&w, arg + i + m, argsize - (i + m), &mbs);
    if (bytes == 0)
      break;
    if (bytes == static_cast<size_t>(-1)) {
      *printable = false;
      break;
    }
    if (bytes == static_cast<size_t>(-2)) {
      *printable = false;
      m = argsize - i;
      break;
    }
    if (!iswprint(static_cast<wint_t>(w)))
      *printable = false;
    m += bytes;
  } while (!mbsinit(&mbs));
  // M is 0 when the first byte is a NUL or invalid; returning 1 keeps the callers' loops moving.
  return m == 0 ? 1 : m;
}

// What escape_body reads: the text (ARGSIZE stays SIZE_MAX until a length
// is needed), the closing mark, and how to escape.
struct Escaping {
  char const *arg;
  size_t argsize;
  char const *right;
  size_t right_len;
  int flags;
  uint32_t const *quote_these_too;
  bool c_style;
  bool unibyte;
};

// Whether the closing mark starts at I, so that it needs a backslash.
bool starts_right(Escaping &e, size_t i)
{
  if (e.right_len == 0 || e.arg[i] != e.right[0])
    return false;
  if (e.right_len == 1)
    return true;
  if (e.argsize == SIZE_MAX)
    e.argsize = strlen(e.arg);
  return e.right_len <= e.argsize - i
         && memcmp(e.arg + i, e.right, e.right_len) == 0;
}

// The letter of the C escape of C, or 0.
char escape_letter(unsigned char c)
{
  switch (c) {
  case '\a': return 'a';
  case '\b': return 'b';
  case '\f': return 'f';
  case '\n': return 'n';
  case '\r': return 'r';
  case '\t': return 't';
  case '\v': return 'v';
  case '\\': return '\\';
  default: return 0;
  }
}

// Writes the printable byte at I, with a backslash before it where it
// starts the closing mark (RIGHT_HERE) or is to be quoted, or the trigraph
// it starts split; returns the bytes taken.
size_t put_printable(Sink &s, Escaping const &e, size_t i, bool right_here,
                     bool *escaped)
{
  unsigned char const c = static_cast<unsigned char>(e.arg[i]);
  if (e.c_style && c == '?' && (e.flags & QA_SPLIT_TRIGRAPHS)
      && !at_end(e.arg, e.argsize, i + 1) && e.arg[i + 1] == '?'
      && !at_end(e.arg, e.argsize, i + 2) && is_trigraph_char(e.arg[i + 2])) {
    put(s, '?');
    put(s, '\\');
    put(s, '?');
    *escaped = true;
    return 2;
  }
  if (right_here || wants_backslash(e.quote_these_too, c)) {
    put(s, '\\');
    *escaped = true;
  }
  put(s, static_cast<char>(c));
  return 1;
}

// Writes the character at I escaped; returns its length in bytes.
size_t escape_char(Sink &s, Escaping &e, size_t i, bool *escaped)
{
  unsigned char const c = static_cast<unsigned char>(e.arg[i]);
  bool const right_here = starts_right(e, i);
  if (char const letter = escape_letter(c); letter != 0) {
    put(s, '\\');
    put(s, letter);
    *escaped = true;
    return 1;
  }
  bool const ascii_printable = 0x20 <= c && c <= 0x7e;
  // A null byte is only reachable with an explicit length.
  if (c == '\0' || (!ascii_printable && e.unibyte && !isprint(c))) {
    put_octal(s, c);
    *escaped = true;
    return 1;
  }
  if (ascii_printable || e.unibyte)
    return put_printable(s, e, i, right_here, escaped);
  if (e.argsize == SIZE_MAX)
    e.argsize = strlen(e.arg);
  bool printable;
  size_t const m = multibyte_unit(e.arg, e.argsize, i, &printable);
  if (m == 1 && printable)
    return put_printable(s, e, i, right_here, escaped);
  if (!printable)
    for (size_t j = 0; j < m; j++)
      put_octal(s, static_cast<unsigned char>(e.arg[i + j]));
  else {
    if (right_here)
      put(s, '\\');
    for (size_t j = 0; j < m; j++)
      put(s, e.arg[i + j]);
  }
  *escaped = *escaped || !printable || right_here;
  return m;
}

// The text with backslash escapes: the C escapes for the common controls,
// a doubled backslash, printable characters as they are (a backslash before
// one that starts RIGHT or is in QUOTE_THESE_TOO), octal escapes for every
// byte of anything else.  Returns true when it wrote a backslash.
bool escape_body(Sink &s, char const *arg, size_t argsize, char const *right,
                 int flags, uint32_t const *quote_these_too, bool c_style)
{
  Escaping e = {arg,   argsize,         right,   strlen(right),
                flags, quote_these_too, c_style, MB_CUR_MAX == 1};
  bool escaped = false;
  for (size_t i = 0; !at_end(e.arg, e.argsize, i);)
    i += escape_char(s, e, i, &escaped);
  return escaped;
}

// The text between apostrophes for a POSIX shell: every apostrophe is
// closed, escaped and reopened.
void shell_body(Sink &s, char const *arg, size_t argsize, int flags)
{
  for (size_t i = 0; !at_end(arg, argsize, i); i++) {
    char c = arg[i];
    if (c == '\'')
      put_text(s, "'\\''");
    else if (c != '\0' || !(flags & QA_ELIDE_NULL_BYTES))
      put(s, c);
  }
}

// Whether the shell reads the text as one plain word without quoting.
bool shell_safe(char const *arg, size_t argsize)
{
  // An empty text needs quotes, or the shell would see no word at all.
  if (at_end(arg, argsize, 0))
    return false;
  for (size_t i = 0; !at_end(arg, argsize, i); i++) {
    unsigned char c = static_cast<unsigned char>(arg[i]);
    if (!(('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z')
          || ('0' <= c && c <= '9') || strchr("%+,-./:=@_", c) != nullptr)
        || c == '\0')
      return false;
  }
  return true;
}

}  // namespace

// Classifies bytes as escape_body does, but stops at the first unprintable one and writes nothing.
// Backslashes and quotation marks do not count, so a text with only those is reported as
// printable.
bool quotearg_unprintable(char const *arg, size_t argsize)
{
  // Callers pass errno of the failure beside the result; decoding may set it.
  int const saved_errno = errno;
  bool const unibyte = MB_CUR_MAX == 1;
  bool found = false;
  size_t i = 0;
  while (!found && !at_end(arg, argsize, i)) {
    unsigned char const c = static_cast<unsigned char>(arg[i]);
    if (0x20 <= c && c <= 0x7e) {
      i++;
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      found = true;
    } else if (unibyte) {
      found = !isprint(c);
      i++;
    } else {
      if (argsize == SIZE_MAX)
        argsize = strlen(arg);
      bool printable;
      i += multibyte_unit(arg, argsize, i, &printable);
      found = !printable;
    }
  }
  errno = saved_errno;
  return found;
}

// Returns ARG itself when nothing needs quoting, else the string in slot 0, which the next use of
// that slot overwrites. The caller must not free the result.
char const *quote_unprintable(char const *arg)
{
  return quotearg_unprintable(arg, SIZE_MAX) ? quote(arg) : arg;
}

char const *gettext_quote(char const *msgid, enum quoting_style s)
{
  char const *translation = dgettext(PACKAGE, msgid);
  // dgettext returns the msgid pointer itself when it finds no translation, so the addresses are
  // compared, not the texts.
  if (translation != msgid)
    return translation;
  bool const left = msgid[0] == '`';
  char const *charset = locale_charset();
  // Without a translation the marks follow the character set: curly ones in its own encoding for
  // these two sets, plain ASCII for the others.
  if (ascii_equal_nocase(charset, "UTF-8"))
    return left ? "\xe2\x80\x98" : "\xe2\x80\x99";
  if (ascii_equal_nocase(charset, "GB18030"))
    return left ? "\xa1\xae" : "\xa1\xaf";
  return s == clocale_quoting_style ? "\"" : "'";
}

size_t quotearg_buffer_restyled(char *buffer, size_t buffersize,
                                char const *arg, size_t argsize,
                                enum quoting_style style, int flags,
                                uint32_t const *quote_these_too,
                                char const *left_quote,
                                char const *right_quote)
{
  Sink s = {buffer, buffersize, 0};
  bool const elide = flags & QA_ELIDE_OUTER_QUOTES;

  switch (style) {
  case literal_quoting_style:
    for (size_t i = 0; !at_end(arg, argsize, i); i++)
      if (arg[i] != '\0' || !(flags & QA_ELIDE_NULL_BYTES))
        put(s, arg[i]);
    break;

  case shell_quoting_style:
  case shell_always_quoting_style:
    // Under shell_always only the elide flag allows a bare word. A text that passes shell_safe has
    // no apostrophe, so shell_body copies it unchanged.
    if ((style == shell_quoting_style || elide) && shell_safe(arg, argsize))
      shell_body(s, arg, argsize, flags);
    else {
      put(s, '\'');
      shell_body(s, arg, argsize, flags);
      put(s, '\'');
    }
    break;

  case c_quoting_style:
  case c_maybe_quoting_style:
  case escape_quoting_style:
  case locale_quoting_style:
  case clocale_quoting_style:
  case custom_quoting_style: {
    // TRANSLATORS: the key "`" is the opening quotation mark put around a
    // file name in messages, and "'" the closing one.  Translate them to
    // the marks of your language, such as U+201E and U+201C.
    static char const left_key[] = N_("`");
    static char const right_key[] = N_("'");
    char const *left = "";
    char const *right = "";
    bool const c_style = style == c_quoting_style
                         || style == c_maybe_quoting_style;
    if (c_style)
      left = right = "\"";
    else if (style == locale_quoting_style || style == clocale_quoting_style) {
      left = gettext_quote(left_key, style);
      right = gettext_quote(right_key, style);
    } else if (style == custom_quoting_style) {
      if (left_quote == nullptr || right_quote == nullptr)
        abort();
      left = left_quote;
      right = right_quote;
    }
    // A trial run into a Sink without a buffer finds out whether a backslash is needed; if not,
    // the text is written without marks. Under c_maybe, a b stays as it is, while a"b becomes
    // "a\"b". An empty text skips the trial and so keeps its marks.
    if ((style == c_maybe_quoting_style || (elide && *left != '\0'))
        && !at_end(arg, argsize, 0)) {
      Sink probe = {nullptr, 0, 0};
      if (!escape_body(probe, arg, argsize, right, flags, quote_these_too,
                       c_style)) {
        escape_body(s, arg, argsize, right, flags, quote_these_too, c_style);
        break;
      }
    }
    put_text(s, left);
    escape_body(s, arg, argsize, right, flags, quote_these_too, c_style);
    put_text(s, right);
    break;
  }

  default: abort();
  }

  // The terminator is written only if it fits, so a result of BUFFERSIZE or more means an
  // unterminated buffer: 5 bytes in a buffer of 5 leave no room.
  if (s.len < buffersize)
    buffer[s.len] = '\0';
  return s.len;
}

namespace {

// One slot: its buffer and the buffer's size.
struct slotvec {
  size_t size;
  char *val;
};

// Slot 0 starts in static storage, so that short results need no heap.
char slot0[256];
int nslots = 1;
struct slotvec slotvec0 = {sizeof slot0, slot0};
struct slotvec *slotvec = &slotvec0;

}  // namespace

// ARG must not lie in the buffer of slot N, which is written while ARG is read and may be freed
// before the second pass.
char *quotearg_n_options(int n, char const *arg, size_t argsize,
                         struct quoting_options const *options)
{
  int const saved_errno = errno;
  if (n < 0)
    abort();

  struct slotvec *sv = slotvec;
  if (nslots <= n) {
    if (n == INT_MAX
        || static_cast<size_t>(n) + 1 > SIZE_MAX / sizeof(struct slotvec))
      xalloc_die();
    bool const preallocated = sv == &slotvec0;
    size_t const new_count = static_cast<size_t>(n) + 1;
    // The static slotvec0 cannot go to realloc, so the first growth starts from null and copies it
    // in afterwards. Only the array moves; strings already returned from other slots stay where
    // they are.
    sv = static_cast<struct slotvec *>(
      xrealloc(preallocated ? nullptr : sv, new_count * sizeof *sv));
    slotvec = sv;
    if (preallocated)
      *sv = slotvec0;
    // A zeroed slot has size 0 and a null buffer, so its first use only counts and then allocates.
    memset(static_cast<void *>(sv + nslots), 0,
           (new_count - static_cast<size_t>(nslots)) * sizeof *sv);
    nslots = n + 1;
  }

  size_t size = sv[n].size;
  char *val = sv[n].val;
  // The result is read as a C string, so the literal and shell styles must drop NULs here; the
  // escaping styles write them in octal.
  int const flags = options->flags | QA_ELIDE_NULL_BYTES;
  size_t const qsize = quotearg_buffer_restyled(
    val, size, arg, argsize, options->style, flags, options->quote_these_too,
    options->left_quote, options->right_quote);
  // QSIZE leaves out the terminator, so an equal size is too small as well: 256 bytes do not fit
  // slot0, and the slot grows to 257.
  if (size <= qsize) {
    if (qsize == SIZE_MAX)
      xalloc_die();
    sv[n].size = size = qsize + 1;
    if (val != slot0)
      free(val);
    sv[n].val = val = xcharalloc(size);
    quotearg_buffer_restyled(val, size, arg, argsize, options->style, flags,
                             options->quote_these_too, options->left_quote,
                             options->right_quote);
  }

  errno = saved_errno;
  return val;
}

char *quotearg_n_style(int n, enum quoting_style s, char const *arg)
{
  struct quoting_options const o = quoting_options_from_style(s);
  return quotearg_n_options(n, arg, SIZE_MAX, &o);
}

char const *quote_n_mem(int n, char const *arg, size_t argsize)
{
  return quotearg_n_options(n, arg, argsize, &quote_quoting_options);
}

char const *quote_n(int n, char const *arg)
{
  return quote_n_mem(n, arg, SIZE_MAX);
}

char const *quote(char const *arg)
{
  return quote_n(0, arg);
}

void quotearg_free()
{
  struct slotvec *sv = slotvec;
  for (int i = 1; i < nslots; i++)
    free(sv[i].val);
  // slotvec0 is reset even when the slots live in a heap array, since it may still name the buffer
  // just freed.
  if (sv[0].val != slot0) {
    free(sv[0].val);
    slotvec0.size = sizeof slot0;
    slotvec0.val = slot0;
  }
  if (sv != &slotvec0) {
    free(sv);
    slotvec = &slotvec0;
  }
  nslots = 1;
}
