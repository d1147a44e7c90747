/*
 * Guards the table of methods and the table of their required parameters, which are kept apart and
 * must agree. Parameter rows name their method by text, so the tests look each one up and check
 * the order. The counts are written out here, so adding or removing a method or a required
 * parameter means updating them.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "json.h"
#include "method_table.h"

namespace lum {
namespace {

TEST(MethodTable, HasThirtyThreeUniqueMethods) {
  EXPECT_EQ(methodCount(), 33u);
  EXPECT_EQ(methodTable().size(), 33u);
  // A set drops repeats, so it reaches 33 only if no name occurs twice. It holds views into the
  // table, not copies.
  std::set<std::string_view> names;
  for (const MethodInfo& method : methodTable()) names.insert(method.name);
  EXPECT_EQ(names.size(), 33u);
  EXPECT_EQ(methodParamTable().size(), 28u);
}

TEST(MethodTable, FindIsExactAndCaseSensitive) {
  // The lines below read through the pointer, so a missing method has to end the test here.
  ASSERT_NE(findMethod("list_directory"), nullptr);
  EXPECT_EQ(findMethod("list_directory")->lane, MethodLane::Io);
  EXPECT_EQ(findMethod("open_panel")->lane, MethodLane::Main);
  EXPECT_EQ(findMethod("read_photo_cache_image")->lane, MethodLane::Heavy);
  // A header read, never behind an original's download on the heavy lane.
  EXPECT_EQ(findMethod("read_photo_details")->lane, MethodLane::Io);
  EXPECT_EQ(findMethod("List_Directory"), nullptr);
  // Names are not trimmed, so a trailing blank makes a different name.
  EXPECT_EQ(findMethod("list_directory "), nullptr);
  EXPECT_EQ(findMethod(""), nullptr);
}

TEST(MethodTable, ParamRowsFollowTableOrder) {
  std::size_t lastMethodIndex = 0;
  for (const MethodParam& param : methodParamTable()) {
    const MethodInfo* method = findMethod(param.method);
    ASSERT_NE(method, nullptr) << param.method;
    // The lookup returns a pointer into the table itself, so subtracting the table's start gives
    // the row number. A copy would make this meaningless.
    const std::size_t index = static_cast<std::size_t>(method - methodTable().data());
    // Equal is allowed because one method may have several parameter rows.
    EXPECT_GE(index, lastMethodIndex) << param.method;
    lastMethodIndex = index;
    EXPECT_TRUE(param.required);
  }
}

TEST(MethodTable, MissingRequiredParam) {
  // The answer is the first missing parameter in row order: items comes before photoServerToken.
  // Null counts as missing, but an empty string, 0 and false count as given. Parameters that are
  // not an object contain nothing. An unknown method also answers with an empty text, so that
  // result alone does not prove the method exists.
  const struct {
    const char* method;
    const char* params;
    const char* missing;
  } cases[] = {
      {"list_directory", "{}", "path"},
      {"list_directory", R"({"path":null})", "path"},
      {"list_directory", R"({"path":""})", ""},
      {"list_directory", "[]", "path"},
      {"export_selected_photos", R"({"targetDir":"t","photoServerUrl":"u"})", "items"},
      {"export_selected_photos", R"({"items":[],"targetDir":"t","photoServerUrl":"u"})", "photoServerToken"},
      {"cleanup_photo_cache", R"({"cacheMaxSizeGb":0,"cacheRetentionDays":false})", ""},
      {"open_panel", "null", ""},
      {"no_such_method", "{}", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(missingRequiredParam(c.method, Json::parse(c.params, nullptr)), c.missing)
        << c.method << " " << c.params;
  }
}

TEST(MethodTable, LaneNames) {
  EXPECT_EQ(laneName(MethodLane::Main), "main");
  EXPECT_EQ(laneName(MethodLane::Io), "io");
  EXPECT_EQ(laneName(MethodLane::Heavy), "heavy");
}

}  // namespace
}  // namespace lum
