/*
 * Fixes the exact bytes the JSON writer produces: number format, escapes, the treatment of invalid
 * UTF-8, and the compact and indented layouts. Members are written in the order they are stored,
 * so a compact text can survive parsing and dumping unchanged. Numbers are the exception, as they
 * are rounded on the way out.
 */
#include <gtest/gtest.h>

#include <limits>

#include "json.h"

namespace lum {
namespace {

TEST(JsonWrite, NumberFormat) {
  // Other than moderately large whole numbers, values get at most ten significant digits, so 0.1 +
  // 0.2 reads 0.3 and a dump may not give back the same double. 21474836480 is written in full
  // despite its eleven digits, while 1e15 switches to an exponent. Infinity and NaN, which JSON
  // lacks, become 0.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2, "2"},
      {-0.0, "0"},
      {-5.0, "-5"},
      {21474836480.0, "21474836480"},
      {1e15, "1e+15"},
      {0.1, "0.1"},
      {0.5, "0.5"},
      {0.1 + 0.2, "0.3"},
      {3.14159265358979, "3.141592654"},
      {123456789012.5, "1.23456789e+11"},
      {1234567890123456.0, "1.23456789e+15"},
      {1e-7, "1e-07"},
      {std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Json(c.value).dump(), c.text) << c.value;
  // The number's spelling is not remembered, only its value.
  EXPECT_EQ(Json::parse("1.0", nullptr).dump(), "1");
}

TEST(JsonWrite, StringEscapes) {
  const std::string text = std::string("\t\"/\x01\x7F") + "é" + std::string(1, '\0') + "\x1F\\\b\f\n\r";
  EXPECT_EQ(Json(text).dump(),
            "\"\\t\\\"/\\u0001\x7F" "é" "\\u0000\\u001f\\\\\\b\\f\\n\\r\"");
}

TEST(JsonWrite, BytesThatAreNotUtf8AreReplacedUnlessKept) {
  // Each invalid byte gets its own replacement character: a cut-off sequence of two bytes gives
  // two, an encoded surrogate three. Valid characters around them stay.
  const struct {
    std::string text, replaced;
  } cases[] = {
      {"a\xFF", "a\uFFFD"},
      {"\xFF\xFE/\"", "\uFFFD\uFFFD/\\\""},
      {"\xE7\x85", "\uFFFD\uFFFD"},
      {"\xC0\xAF.jpg", "\uFFFD\uFFFD.jpg"},
      {"\xED\xA0\xBD", "\uFFFD\uFFFD\uFFFD"},
      {"照片\x80 2024/\xF0\x9F\x98\x80\n", "照片\uFFFD 2024/\xF0\x9F\x98\x80\\n"},
      {std::string(9, 'a') + "\xFF" + std::string(9, 'b'), std::string(9, 'a') + "\uFFFD" + std::string(9, 'b')},
  };
  for (const auto& c : cases) {
    Json value = Json::object();
    // Using the text as key and as value puts both through the same treatment.
    value.set(c.text, Json(c.text));
    EXPECT_EQ(value.dump(), "{\"" + c.replaced + "\":\"" + c.replaced + "\"}") << c.text;
    // Our own files keep the bytes of a path and read them back unchanged.
    EXPECT_EQ(Json::parse(value.dump(2, InvalidUtf8::Keep), nullptr)[c.text].asString(), c.text) << c.text;
  }
}

TEST(JsonWrite, KeysAreEscapedLikeStrings) {
  Json value;
  value.set("a\"b", Json(1));
  EXPECT_EQ(value.dump(), R"({"a\"b":1})");
}

TEST(JsonWrite, CompactAndPrettyLayouts) {
  Json inner;
  inner.push(Json(2));
  inner.push(Json(3));
  Json value;
  value.push(Json(1));
  value.push(Json::object());
  value.push(std::move(inner));
  // An indent of 0 means one line; any empty container stays closed up even in the indented
  // layout.
  EXPECT_EQ(value.dump(0), "[1,{},[2,3]]");
  EXPECT_EQ(value.dump(2), "[\n  1,\n  {},\n  [\n    2,\n    3\n  ]\n]");

  Json object;
  object.set("name", Json("栗"));
  object.set("list", Json::array());
  object.set("empty", Json::object());
  EXPECT_EQ(object.dump(2), "{\n  \"name\": \"栗\",\n  \"list\": [],\n  \"empty\": {}\n}");
}

TEST(JsonWrite, ScalarsAndEmptyContainers) {
  EXPECT_EQ(Json().dump(), "null");
  EXPECT_EQ(Json(true).dump(), "true");
  EXPECT_EQ(Json(false).dump(2), "false");
  EXPECT_EQ(Json(Json::Array{}).dump(), "[]");
  EXPECT_EQ(Json(Json::Object{}).dump(4), "{}");
}

TEST(JsonWrite, DumpToAppendsAtTheGivenDepth) {
  Json value;
  value.push(Json(1));
  std::string out = "x";
  // At depth 1 with an indent of 2 the element gets four spaces and the closing bracket two. The
  // opening bracket gets none, as it continues the text already in the buffer.
  value.dumpTo(out, 2, 1);
  EXPECT_EQ(out, "x[\n    1\n  ]");
}

TEST(JsonWrite, ParseDumpRoundTrip) {
  const std::string text =
      R"({"id":"1","files":[{"name":"客片 01.jpg","size":123456,"ok":true,"err":null}],"p":0.25,"n":-3})";
  EXPECT_EQ(Json::parse(text, nullptr).dump(), text);
}

}  // namespace
}  // namespace lum
