// Quotes arbitrary bytes in every style, in the "C" locale, a UTF-8 locale
// and a single-byte one (Latin-1, compiled at start-up; left out when it
// cannot be built).  For every style: the measured length is the stored
// length, a short buffer is never overrun, the slots give the same text,
// and the text decodes back to the input (a small decoder of the escape
// forms).  For the locale styles, as names appear in messages: the marks
// of the locale surround the text, every byte left raw is a printable
// character of the locale (so the result is one line), and the closing
// mark never appears raw inside, so the quoted text is unambiguous; a name
// shown unquoted is all printable characters, or else quoted.
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "fuzz_locale.h"
#include "quotearg.h"

namespace {

struct Locale {
  char const *name;
  bool utf8;
};
std::vector<Locale> locales;

void check(bool ok)
{
  if (!ok)
    abort();
}

bool starts_with(std::string const &s, size_t i, std::string const &p)
{
  return !p.empty() && s.compare(i, p.size(), p) == 0;
}

bool is_octal(char c)
{
  return c >= '0' && c <= '7';
}

bool marked(uint32_t const *too, unsigned char c)
{
  return (too[c / 32] >> (c % 32)) & 1;
}

// The bytes that BODY, escaped by a backslash style closed by RIGHT, stands
// for; false when it holds an escape that the style never writes.  With
// STRICT (marks of one character), every raw position must not begin the
// closing mark, and every escaped one must.  A mark of several characters
// that repeat, like ">>", can be escaped at overlapping positions.
bool decode(std::string const &body, std::string const &right,
            uint32_t const *too, bool c_style, bool strict, std::string *out)
{
  out->clear();
  for (size_t i = 0; i < body.size();) {
    if (body[i] != '\\') {
      if (strict && starts_with(body, i, right))
        return false;
      *out += body[i++];
      continue;
    }
    if (i + 1 == body.size())
      return false;
    char const d = body[i + 1];
    char const *letters = "abfnrtv\\";
    char const *values = "\a\b\f\n\r\t\v\\";
    if (char const *l = d != '\0' ? strchr(letters, d) : nullptr) {
      *out += values[l - letters];
      i += 2;
    } else if (d >= '0' && d <= '3' && i + 3 < body.size()
               && is_octal(body[i + 2]) && is_octal(body[i + 3])) {
      *out += static_cast<char>(((d - '0') << 6) | ((body[i + 2] - '0') << 3)
                                | (body[i + 3] - '0'));
      i += 4;
    } else if ((strict ? starts_with(body, i + 1, right)
                       : !right.empty() && d == right[0])
               || marked(too, static_cast<unsigned char>(d))
               || (c_style && d == '?')) {
      *out += d;
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

// The bytes that a shell-quoted text stands for.
bool decode_shell(std::string const &q, std::string *out)
{
  out->clear();
  bool in_quotes = false;
  for (size_t i = 0; i < q.size(); i++) {
    char const c = q[i];
    if (in_quotes) {
      if (c == '\'')
        in_quotes = false;
      else
        *out += c;
    } else if (c == '\'') {
      in_quotes = true;
    } else if (c == '\\') {
      if (++i == q.size())
        return false;
      *out += q[i];
    } else {
      *out += c;
    }
  }
  return !in_quotes;
}

std::string without_nuls(std::string const &s)
{
  std::string r;
  for (char c : s)
    if (c != '\0')
      r += c;
  return r;
}

// Every byte left raw in the result is part of a printable character of
// the current locale: no newline, no other control, no invalid sequence.
void check_printable(std::string const &q, bool utf8)
{
  if (!utf8) {
    for (char const ch : q) {
      unsigned char const c = static_cast<unsigned char>(ch);
      check(c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0) && isprint(c));
    }
    return;
  }
  mbstate_t st;
  memset(&st, 0, sizeof st);
  for (size_t i = 0; i < q.size();) {
    wchar_t w;
    size_t const n = mbrtowc(&w, q.data() + i, q.size() - i, &st);
    check(n != 0 && n != static_cast<size_t>(-1)
          && n != static_cast<size_t>(-2));
    check(iswprint(static_cast<wint_t>(w))
          && !iswcntrl(static_cast<wint_t>(w)));
    i += n;
  }
}

bool escapes(enum quoting_style s)
{
  return s != literal_quoting_style && s != shell_quoting_style
         && s != shell_always_quoting_style;
}

// Every style with fuzzed flags and an extra byte to escape.
void check_styles(std::string const &text, uint8_t control, int slot,
                  bool utf8)
{
  std::string const terminated = text.substr(0, text.find('\0'));
  // Counted text in its own block, so that reading past it shows.
  std::vector<char> block(text.begin(), text.end());

  for (int st = literal_quoting_style; st <= custom_quoting_style; st++) {
    auto const style = static_cast<enum quoting_style>(st);
    quoting_options o = {};
    o.style = style;
    o.flags = QA_ELIDE_NULL_BYTES | (control & 0x06);
    if (control & 0x08) {
      // Only bytes that no escape begins with, so the marking stays
      // readable: a marked digit or letter would read as an escape.
      static char const markable[] = ":$*@ -#'";
      set_char_quoting(&o, markable[(control >> 4) % 8], 1);
    }
    if (style == custom_quoting_style) {
      o.left_quote = "<<";
      o.right_quote = ">>";
    }

    size_t const len = quotearg_buffer_restyled(
      nullptr, 0, block.data(), block.size(), style, o.flags,
      o.quote_these_too, o.left_quote, o.right_quote);
    std::vector<char> full(len + 1, 'X');
    check(quotearg_buffer_restyled(
            full.data(), full.size(), block.data(), block.size(), style,
            o.flags, o.quote_these_too, o.left_quote, o.right_quote)
          == len);
    check(full[len] == '\0');
    std::string const q(full.data(), len);

    // A buffer too short by half: the prefix, and not a byte more.
    size_t const part = len / 2;
    std::vector<char> shorter(part + 1, 'X');
    check(quotearg_buffer_restyled(
            shorter.data(), part, block.data(), block.size(), style, o.flags,
            o.quote_these_too, o.left_quote, o.right_quote)
          == len);
    check(memcmp(shorter.data(), full.data(), part) == 0);
    check(shorter[part] == 'X');

    // Through a slot, counted and up to the first NUL.
    char const *slotted =
      quotearg_n_options(slot, block.data(), block.size(), &o);
    check(slotted == q);
    size_t const nul_len = quotearg_buffer_restyled(
      nullptr, 0, terminated.c_str(), SIZE_MAX, style, o.flags,
      o.quote_these_too, o.left_quote, o.right_quote);
    check(strlen(quotearg_n_options(slot, terminated.c_str(), SIZE_MAX, &o))
          == nul_len);

    // Back to the input.
    std::string decoded;
    if (style == literal_quoting_style) {
      check(q == without_nuls(text));
      continue;
    }
    if (!escapes(style)) {
      check(decode_shell(q, &decoded) && decoded == without_nuls(text));
      continue;
    }
    check(memchr(q.data(), '\n', q.size()) == nullptr);
    std::string left, right;
    bool const c_style = style == c_quoting_style
                         || style == c_maybe_quoting_style;
    if (c_style)
      left = right = "\"";
    else if (style == custom_quoting_style)
      left = o.left_quote, right = o.right_quote;
    else if (style != escape_quoting_style)
      left = gettext_quote("`", style), right = gettext_quote("'", style);
    bool const may_elide = style == c_maybe_quoting_style
                           || (o.flags & QA_ELIDE_OUTER_QUOTES);
    std::string body;
    if (may_elide && q == text && !text.empty()) {
      body = q;  // nothing needed escaping, so no marks
    } else {
      check(q.size() >= left.size() + right.size()
            && q.compare(0, left.size(), left) == 0
            && q.compare(q.size() - right.size(), right.size(), right) == 0);
      body = q.substr(left.size(), q.size() - left.size() - right.size());
    }
    bool const locale_style = style == locale_quoting_style
                              || style == clocale_quoting_style;
    check(
      decode(body, right, o.quote_these_too, c_style, locale_style, &decoded));
    check(decoded == text);
    if (locale_style)
      check_printable(q, utf8);
  }
}

// The locale style as the program's messages use it: quote and quote_n,
// SLOT below 6; slot 7 holds a reference.
void check_messages(std::string const &text, int slot, bool utf8)
{
  std::string const name = text.substr(0, text.find('\0'));
  std::string const left = utf8 ? "\xe2\x80\x98" : "'";
  std::string const right = utf8 ? "\xe2\x80\x99" : "'";

  errno = EXDEV;
  std::string const q0 = quote(name.c_str());
  check(errno == EXDEV);
  check(q0.size() >= left.size() + right.size()
        && q0.compare(0, left.size(), left) == 0
        && q0.compare(q0.size() - right.size(), right.size(), right) == 0);
  check_printable(q0, utf8);
  std::string const body =
    q0.substr(left.size(), q0.size() - left.size() - right.size());
  static uint32_t const none[8] = {};
  std::string decoded;
  check(decode(body, right, none, false, true, &decoded) && decoded == name);

  // Two texts of one message stay intact, whichever slots they are in.
  int const other = slot == 1 ? 2 : 1;
  char const *a = quote_n(slot, name.c_str());
  std::string const reversed(name.rbegin(), name.rend());
  char const *b = quote_n(other, reversed.c_str());
  check(a == q0);
  check(std::string(b) == quote_n_mem(7, reversed.c_str(), SIZE_MAX));
  check(std::string(a) == q0);
  check(quote_n_mem(slot, text.data(), text.size()) != nullptr);

  // The messages that show a name unquoted: the name itself only when it
  // is all printable characters, else its quoted form.
  char const *const shown = quote_unprintable(name.c_str());
  if (shown == name.c_str())
    check_printable(name, utf8);
  else
    check(shown == q0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  // No alias table: the character-set names are the platform's.
  setenv("CHARSETALIASDIR", "/nonexistent-charset-alias-dir", 1);
  locales.push_back({"C", false});
  locales.push_back({"C.UTF-8", true});
  if (fuzz_locale::build("en_US.ISO-8859-1", "en_US", "ISO-8859-1"))
    locales.push_back({"en_US.ISO-8859-1", false});
  else
    fprintf(stderr, "quotearg_fuzz: no Latin-1 locale; going on without\n");
  for (auto const &l : locales)
    if (!setlocale(LC_ALL, l.name))
      abort();
  setlocale(LC_ALL, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  if (size < 2 || size > 4096)
    return 0;
  // The first byte picks the flags and a byte to escape too; the second
  // the slot. The rest is the text.
  uint8_t const control = data[0];
  int const slot = data[1] % 6;
  std::string const text(reinterpret_cast<char const *>(data + 2), size - 2);

  for (auto const &l : locales) {
    setlocale(LC_ALL, l.name);
    check_styles(text, control, slot, l.utf8);
    check_messages(text, slot, l.utf8);
  }
  setlocale(LC_ALL, "C");
  return 0;
}
