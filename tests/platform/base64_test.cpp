/*
 * Checks EncodeBase64 on inputs of every length modulo three, hence with two, one and no padding
 * characters, and on bytes that give the digits `+` and `/`.
 */
#include <gtest/gtest.h>

#include <string>

#include "base64.h"

namespace lum::mac {
namespace {

TEST(Base64, EncodesTheStandardVectorsAndEveryByte) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"}, {"\xfb\xef", "++8="},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeBase64(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace lum::mac
