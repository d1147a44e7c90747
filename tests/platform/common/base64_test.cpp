/*
 * Checks the encoder against fixed input and output pairs, then checks that appending in two
 * pieces gives the same text as one call.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/base64.h"

namespace lum::mac {
namespace {

TEST(Base64, EncodesTheStandardVectorsAndEveryByte) {
  const struct {
    // Inputs holding NUL are built with an explicit length, since a plain literal would end at its
    // first zero byte.
    std::string in, out;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"}, {"\xfb\xef", "++8="},
      {"\xFB\xFF\xBF", "+/+/"}, {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeBase64(c.in), c.out) << c.in;
}

TEST(Base64, PiecesOfWholeGroupsChainLikeOneCall) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 37);
  std::string chained;
  // 300 divides by 3, so the first piece ends without padding; a "=" there would break the chain.
  AppendBase64(std::string_view(bytes).substr(0, 300), &chained);
  AppendBase64(std::string_view(bytes).substr(300), &chained);
  EXPECT_EQ(chained, EncodeBase64(bytes));
  EXPECT_EQ(chained.size(), Base64Length(bytes.size()));
}

}  // namespace
}  // namespace lum::mac
