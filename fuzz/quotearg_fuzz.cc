// Quotes arbitrary bytes in every style, in the C and a UTF-8 locale: the
// measured length is the stored length, a short buffer is never overrun,
// the slots give the same text, and no escaping style lets a raw newline
// through.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quotearg.h"

namespace {

bool escapes(enum quoting_style s)
{
  return s != literal_quoting_style && s != shell_quoting_style
         && s != shell_always_quoting_style;
}

void check(bool ok)
{
  if (!ok)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
  if (size < 2)
    return 0;
  // The first byte picks the locale, the flags and a byte to escape too;
  // the second the slot. The rest is the text.
  uint8_t const control = data[0];
  int const slot = data[1] % 4;
  data += 2;
  size -= 2;
  setlocale(LC_ALL, control & 0x80 ? "C.UTF-8" : "C");

  // Counted text in its own block, so that reading past it shows.
  std::vector<char> text(data, data + size);
  std::string terminated(reinterpret_cast<char const *>(data), size);

  for (int st = literal_quoting_style; st <= custom_quoting_style; st++) {
    auto const style = static_cast<enum quoting_style>(st);
    quoting_options o = {};
    o.style = style;
    o.flags = QA_ELIDE_NULL_BYTES | (control & 0x06);
    if (control & 0x08)
      set_char_quoting(&o, static_cast<char>((control & 0x70) | 0x20), 1);
    if (style == custom_quoting_style) {
      o.left_quote = "<<";
      o.right_quote = ">>";
    }

    size_t const len = quotearg_buffer_restyled(
      nullptr, 0, text.data(), text.size(), style, o.flags, o.quote_these_too,
      o.left_quote, o.right_quote);
    std::vector<char> full(len + 1, 'X');
    check(quotearg_buffer_restyled(full.data(), full.size(), text.data(),
                                   text.size(), style, o.flags,
                                   o.quote_these_too, o.left_quote,
                                   o.right_quote)
          == len);
    check(full[len] == '\0');
    check(strlen(full.data()) == len);
    if (escapes(style))
      check(memchr(full.data(), '\n', len) == nullptr);

    // A buffer too short by half: the prefix, and not a byte more.
    size_t const part = len / 2;
    std::vector<char> shorter(part + 1, 'X');
    check(quotearg_buffer_restyled(shorter.data(), part, text.data(),
                                   text.size(), style, o.flags,
                                   o.quote_these_too, o.left_quote,
                                   o.right_quote)
          == len);
    check(memcmp(shorter.data(), full.data(), part) == 0);
    check(shorter[part] == 'X');

    // Through a slot, counted and up to the first NUL.
    char const *slotted =
      quotearg_n_options(slot, text.data(), text.size(), &o);
    check(std::string(slotted) == std::string(full.data(), len));
    size_t const nul_len = quotearg_buffer_restyled(
      nullptr, 0, terminated.c_str(), SIZE_MAX, style, o.flags,
      o.quote_these_too, o.left_quote, o.right_quote);
    check(strlen(quotearg_n_options(slot, terminated.c_str(), SIZE_MAX, &o))
          == nul_len);
  }
  return 0;
}
