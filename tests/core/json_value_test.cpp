/*
 * Checks the in-memory JSON value: typed readers, lookups, and the setters that build arrays and
 * objects. Readers and lookups do not throw on a value of the wrong kind; they answer a default,
 * null or an empty container, so calls can be chained without checks. Setters go further and
 * change the kind of the value they are called on.
 */
#include <gtest/gtest.h>

#include <limits>

#include "json.h"

namespace lum {
namespace {

TEST(JsonValue, ReadersAnswerTheirDefaultOnKindMismatch) {
  // A string of digits is still a string, so the number readers give their fallback.
  const Json text("5");
  EXPECT_EQ(text.asInt(9), 9);
  EXPECT_EQ(text.asInt64(9), 9);
  EXPECT_FALSE(Json(1).asBool());
  EXPECT_TRUE(Json("x").asBool(true));
  EXPECT_EQ(Json(1).asString("d"), "d");
  EXPECT_EQ(Json(1).stringValue(), "");
  EXPECT_EQ(Json().size(), 0u);
  EXPECT_EQ(text.size(), 0u);
}

TEST(JsonValue, IntegerReadersTruncateTowardZeroAndSaturate) {
  EXPECT_EQ(Json(2.9).asInt(), 2);
  EXPECT_EQ(Json(-2.9).asInt64(), -2);
  // 1e20 lies beyond the 64-bit range, where a plain cast from double would be undefined
  // behaviour.
  EXPECT_EQ(Json(1e20).asInt64(), std::numeric_limits<long long>::max());
  EXPECT_EQ(Json(-1e20).asInt64(), std::numeric_limits<long long>::min());
  EXPECT_EQ(Json(3e9).asInt(), std::numeric_limits<int>::max());
  // NaN is of the number kind, so the answer is 0 and not the fallback 7.
  EXPECT_EQ(Json(std::numeric_limits<double>::quiet_NaN()).asInt(7), 0);
  EXPECT_EQ(Json(std::numeric_limits<double>::infinity()).asInt64(), std::numeric_limits<long long>::max());
}

TEST(JsonValue, LookupsOnTheWrongKindGiveNull) {
  // A default value is null and becomes an array or object at the first push or set.
  Json array;
  array.push(Json(1));
  Json object;
  object.set("a", Json(1));
  EXPECT_TRUE(array["a"].isNull());
  EXPECT_TRUE(object.at(0).isNull());
  EXPECT_TRUE(Json().at(0).isNull());
  EXPECT_TRUE(Json()["a"].isNull());
  EXPECT_TRUE(array.at(5).isNull());
  EXPECT_TRUE(Json(1).items().empty());
  EXPECT_TRUE(Json(1).members().empty());
}

TEST(JsonValue, HasCountsNullMembers) {
  const Json value = Json::parse(R"({"a":null})", nullptr);
  // Looking up "a" gives null just as an absent key does; only has tells the two apart.
  EXPECT_TRUE(value.has("a"));
  EXPECT_FALSE(value.has("b"));
  EXPECT_FALSE(Json(1).has("a"));
}

TEST(JsonValue, PathFollowsDottedKeys) {
  const Json value = Json::parse(R"({"a":{"b":{"c":3}},"":{"x":1},"n":null})", nullptr);
  EXPECT_EQ(value.path("a.b.c").asInt(), 3);
  EXPECT_TRUE(value.path("a.x.c").isNull());
  EXPECT_TRUE(value.path("n.c").isNull());
  // The empty part before the dot is a key of its own, so this reads the member named "" and then
  // x.
  EXPECT_EQ(value.path(".x").asInt(), 1);
  EXPECT_TRUE(value.path("").isObject());
}

TEST(JsonValue, SetAndPushReplaceOtherKinds) {
  Json number(5);
  // The 5 is discarded, not kept beside the new member.
  number.set("k", Json("v"));
  EXPECT_EQ(number.dump(), R"({"k":"v"})");
  Json object = Json::object();
  object.set("a", Json(1));
  object.push(Json(2));
  // Pushing to an object drops its members and starts an array.
  EXPECT_EQ(object.dump(), "[2]");
}

TEST(JsonValue, SetReplacesInPlace) {
  Json value;
  value.set("a", Json(1));
  value.set("b", Json(2));
  value.set("a", Json(3));
  // The changed key keeps its place ahead of b.
  EXPECT_EQ(value.dump(), R"({"a":3,"b":2})");
}

TEST(JsonValue, ConstructsFromContainersAndIntegers) {
  const Json array(Json::Array{Json(1), Json("x")});
  EXPECT_EQ(array.dump(), R"([1,"x"])");
  // The constructor takes the list as it is; repeated keys are merged by set and by the parser,
  // not here.
  const Json object(Json::Object{{"a", Json(1)}, {"a", Json(2)}});
  EXPECT_EQ(object.size(), 2u);
  // Two to the 40th goes beyond a 32-bit int and must arrive whole.
  EXPECT_EQ(Json(static_cast<long long>(1) << 40).dump(), "1099511627776");
  EXPECT_EQ(Json(7u).dump(), "7");
  EXPECT_EQ(Json(nullptr).dump(), "null");
}

TEST(JsonValue, FactoriesGiveOwnStorage) {
  // Two empty objects must not share storage, or the member set on one would appear in the other.
  Json first = Json::object();
  Json second = Json::object();
  first.set("a", Json(1));
  EXPECT_EQ(second.size(), 0u);
}

}  // namespace
}  // namespace lum
