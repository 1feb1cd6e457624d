// The base name of a path: the last component, slashes kept where they
// trail.
#include <gtest/gtest.h>

#include "last-component.h"

namespace {

TEST(LastComponent, Table)
{
  struct {
    char const *in;
    char const *out;
  } const cases[] = {
    {"rendle", "rendle"},
    {"/usr/bin/rendle", "rendle"},
    {"./rendle", "rendle"},
    {"a//b", "b"},
    {"dir/", "dir/"},
    {"/a/dir//", "dir//"},
    {"///", ""},
    {"//x", "x"},
    {"", ""},
  };
  for (auto const &c : cases)
    EXPECT_STREQ(last_component(c.in), c.out) << c.in;
}

}  // namespace
