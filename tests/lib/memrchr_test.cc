// The last occurrence of a byte, from the C library or the fallback scan,
// whichever the build has.
#include <cstddef>
#include <gtest/gtest.h>
#include <string>

#include "memrchr.h"

namespace {

TEST(Memrchr, Table)
{
  std::string const text("a\nb\n\xff\0c", 7);
  struct {
    int byte;
    size_t n;
    long at;  // -1: not found
  } const cases[] = {
    {'\n', 7, 3}, {'\n', 3, 1}, {'\n', 1, -1}, {'\n', 0, -1}, {'a', 7, 0},
    {0xff, 7, 4}, {'\0', 7, 5}, {'c', 6, -1},  {'c', 7, 6},   {'z', 7, -1},
  };
  for (auto const &c : cases) {
    void const *got = find_last_byte(text.data(), c.byte, c.n);
    long const at =
      got == nullptr ? -1 : static_cast<char const *>(got) - text.data();
    EXPECT_EQ(at, c.at) << "byte " << c.byte << " in " << c.n;
  }
}

}  // namespace
