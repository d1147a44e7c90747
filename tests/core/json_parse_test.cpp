/*
 * Pins down what the JSON parser accepts, what it builds and how it words its errors. Failure
 * gives a null value plus a message through an optional pointer; success clears that message. The
 * parser is looser than strict JSON about numbers and raw control characters, and saved files or
 * requests may rely on that. Text is handled as bytes throughout, which is why positions and
 * escape results are byte-exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json.h"

namespace lum {
namespace {

// Returns the message and also checks that the failed parse left a null value.
std::string parseError(std::string_view text) {
  std::string error;
  const Json value = Json::parse(text, &error);
  EXPECT_TRUE(value.isNull()) << text;
  return error;
}

TEST(JsonParse, ErrorsCarryMessageAndBytePosition) {
  // The 65th bracket sits at offset 64, which is the position reported below.
  const std::string deep65 = std::string(65, '[') + std::string(65, ']');
  // Positions count bytes from 0, and a skipped byte order mark counts for three: "[1,]" fails at
  // 3, or at 6 behind the mark. A number is reported at the end of its run of characters, so
  // "1.2.3" fails at 5. Misspelt literals give a message with no position.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "位置 0: 内容意外结束"},
      {"  ", "位置 2: 内容意外结束"},
      {"1 2", "位置 2: 结尾有多余内容"},
      {"tru", "解析失败"},
      {"nulx", "解析失败"},
      {"[tru]", "解析失败"},
      {"[1,]", "位置 3: 期望一个值"},
      {"{\"a\":1,}", "位置 7: 期望字符串"},
      {"{1:2}", "位置 1: 期望字符串"},
      {"\"abc", "位置 4: 字符串没有闭合"},
      {"\"ab\\", "位置 4: 转义序列不完整"},
      {"\"\\u12", "位置 3: \\u 转义不完整"},
      {"\"\\u12g4\"", "位置 3: \\u 后面不是十六进制"},
      {"\"\\x\"", "位置 3: 无法识别的转义"},
      {"[1 2]", "位置 3: 数组里期望 ',' 或 ']'"},
      {"[1", "位置 2: 数组里期望 ',' 或 ']'"},
      {"{\"a\" 1}", "位置 5: 对象里期望 ':'"},
      {"{\"a\":1 \"b\"}", "位置 7: 对象里期望 ',' 或 '}'"},
      {"-", "位置 1: 数字格式不对"},
      {"1e", "位置 2: 数字格式不对"},
      {"1.2.3", "位置 5: 数字格式不对"},
      {"--1", "位置 3: 数字格式不对"},
      {"+-1", "位置 3: 数字格式不对"},
      {"]", "位置 0: 期望一个值"},
      {deep65, "位置 64: 嵌套层数超过上限"},
      {"\xEF\xBB\xBF", "位置 3: 内容意外结束"},
      {"\xEF\xBB\xBF[1,]", "位置 6: 期望一个值"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseError(c.text), c.message) << c.text;
}

TEST(JsonParse, NullErrorPointerDropsTheMessage) {
  EXPECT_TRUE(Json::parse("[", nullptr).isNull());
  EXPECT_EQ(Json::parse("[7]", nullptr).at(0).asInt(), 7);
}

TEST(JsonParse, SuccessClearsAStaleError) {
  std::string error = "stale";
  // Blanks after the value are allowed, unlike the second value in "1 2" above.
  EXPECT_TRUE(Json::parse("{} ", &error).isObject());
  EXPECT_EQ(error, "");
}

TEST(JsonParse, AcceptsSixtyFourNestingLevels) {
  std::string error;
  // Together with the 65-level case above this fixes the limit at exactly 64.
  const Json value = Json::parse(std::string(64, '[') + std::string(64, ']'), &error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(value.isArray());
}

TEST(JsonParse, NumbersFollowTheDecimalConversion) {
  // A leading plus, a bare decimal point and leading zeros are accepted although the JSON grammar
  // forbids them. Underflow gives 0, and the 20-digit integer becomes the nearest double.
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"+5", 5}, {".5", 0.5}, {"5.", 5}, {"007", 7}, {"1E3", 1000}, {"-0.25", -0.25},
      {"1e-400", 0}, {"12345678901234567890", 12345678901234567890.0},
  };
  for (const auto& c : cases) {
    std::string error;
    const Json value = Json::parse(c.text, &error);
    EXPECT_EQ(error, "") << c.text;
    // The fallback of -1 is no expected value, so a result that is not a number would show up.
    EXPECT_EQ(value.asDouble(-1), c.value) << c.text;
  }
  EXPECT_TRUE(std::isinf(Json::parse("1e400", nullptr).asDouble()));
  // JSON cannot express infinity, so the writer puts 0.
  EXPECT_EQ(Json::parse("1e400", nullptr).dump(), "0");
  // Negative zero compares equal to zero, so the sign bit is read directly.
  EXPECT_TRUE(std::signbit(Json::parse("-0", nullptr).asDouble()));
}

TEST(JsonParse, StringEscapes) {
  // The pair D83D DE00 joins into one four-byte character, while a lone half is kept as three
  // bytes that are not valid UTF-8. The literal before "A" is split because A is a hex digit and
  // would be drawn into the escape.
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d")", "\xED\xA0\xBD"},
      {R"("\ud83d\u0041")", "\xED\xA0\xBD" "A"},
      {R"("\u00e9\u4E2D")", "\xC3\xA9\xE4\xB8\xAD"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"\"raw\ttab\nline\"", "raw\ttab\nline"},
      {"\"中文\"", "中文"},
  };
  for (const auto& c : cases) {
    std::string error;
    // The fallback tells a failed parse from a string that is really empty.
    EXPECT_EQ(Json::parse(c.text, &error).asString("<none>"), c.bytes) << c.text;
    EXPECT_EQ(error, "") << c.text;
  }
}

TEST(JsonParse, RepeatedKeyKeepsFirstPositionAndLastValue) {
  const Json value = Json::parse(R"({"a":1,"b":2,"a":3})", nullptr);
  // Stops the test here if the count is wrong, because the lines below index into the members.
  ASSERT_EQ(value.size(), 2u);
  EXPECT_EQ(value.members()[0].first, "a");
  EXPECT_EQ(value.members()[0].second.asInt(), 3);
  EXPECT_EQ(value.members()[1].first, "b");
}

TEST(JsonParse, ByteOrderMarkIsSkipped) {
  const Json value = Json::parse("\xEF\xBB\xBF{\"k\":true}", nullptr);
  EXPECT_TRUE(value["k"].asBool());
}

TEST(JsonParse, NestedContainersKeepTheirElements) {
  // Comparing the whole dump also shows that 5 returns to the right array once the deeper ones
  // have closed.
  const Json value = Json::parse(R"([[1,[2,[3,4]],5],{"x":[{"y":[6]}]},[]])", nullptr);
  EXPECT_EQ(value.dump(), R"([[1,[2,[3,4]],5],{"x":[{"y":[6]}]},[]])");
}

}  // namespace
}  // namespace lum
