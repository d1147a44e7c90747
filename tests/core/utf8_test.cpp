/*
 * Runs isValidUtf8 over a table of byte strings: text up to the last code point and with an
 * embedded NUL must pass, while stray, truncated, overlong, surrogate and out-of-range sequences
 * must fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace lum {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"/home/a/照片 2024", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xf4\x8f\xbf\xbf", true},
      {std::string("a\0b", 3), true},
      {"\xff", false},
      {"\x80", false},
      {"\xc3", false},
      {"\xc0\xaf", false},
      {"\xe0\x80\xaf", false},
      {"\xed\xa0\xbd", false},
      {"\xf4\x90\x80\x80", false},
      {"\xe7\x85", false},
      {"\xe7\x85\x41", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace lum
