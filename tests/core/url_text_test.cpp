/*
 * Checks the URL text helpers: splitting a URL, decoding and encoding percent escapes, and taking
 * the origin. Malformed input to the parser or decoder gives an empty optional, while a URL
 * without a host gives an empty origin.
 */
#include <gtest/gtest.h>

#include "url_text.h"

namespace lum {
namespace {

TEST(UrlText, Parse) {
  const auto app = parseUrl("LUM://app/a/b.js?x=1#y");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->scheme, "lum");
  EXPECT_EQ(app->host, "app");
  EXPECT_EQ(app->path, "/a/b.js");
  const auto dev = parseUrl("http://user@[::1]:5173/p");
  ASSERT_TRUE(dev);
  // The user part is dropped, and the brackets stay with the host so that the colons inside are
  // not taken for the port separator.
  EXPECT_EQ(dev->host, "[::1]");
  EXPECT_EQ(dev->port, "5173");
  const auto mail = parseUrl("mailto:a@b.c");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->host, "");
  EXPECT_EQ(mail->path, "a@b.c");
  EXPECT_EQ(parseUrl("lum://app")->path, "");
  for (const char* bad : {"", "noscheme", "1http://x", "ht tp://x", "http://a b", "http://x/\"",
                          "http://x/中", ":x"}) {
    EXPECT_FALSE(parseUrl(bad)) << bad;
  }
}

TEST(UrlText, PercentDecode) {
  EXPECT_EQ(percentDecode("%2Fa%20b%e4%b8%ad"), "/a b中");
  EXPECT_EQ(percentDecode("plain"), "plain");
  EXPECT_EQ(percentDecode("%"), std::nullopt);
  EXPECT_EQ(percentDecode("%2"), std::nullopt);
  EXPECT_EQ(percentDecode("%zz"), std::nullopt);
  // The escape is well formed, but the byte FF cannot occur in UTF-8, so the result is refused.
  EXPECT_EQ(percentDecode("%ff"), std::nullopt);
}

// One or two dots alone would mean the current or parent folder, so they are encoded; three dots
// have no such meaning and stay.
TEST(UrlText, PercentEncodePathSegment) {
  const struct {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a/b c", "a%2Fb%20c"},
      {"?#%&+=", "%3F%23%25%26%2B%3D"},
      {"单", "%E5%8D%95"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percentEncodePathSegment(c.text), c.encoded) << c.text;
  // The explicit length keeps the NUL and the b in the view.
  EXPECT_EQ(percentEncodePathSegment(std::string_view("a\0b", 3)), "a%00b");
}

TEST(UrlText, Origin) {
  EXPECT_EQ(urlOrigin("http://localhost:5173/selection.html"), "http://localhost:5173");
  // The scheme is lowered, but the host keeps its case.
  EXPECT_EQ(urlOrigin("HTTPS://Example.com/a"), "https://Example.com");
  EXPECT_EQ(urlOrigin("about:blank"), "");
}

}  // namespace
}  // namespace lum
