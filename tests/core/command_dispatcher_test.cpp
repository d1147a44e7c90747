/*
 * Checks the exact JSON text CommandDispatcher answers, for errors as well as results. The fixture
 * registers handlers that record their parameters, throw, or return a fixed object, and the tests
 * call them through Dispatch. The error cases also pin the order of the checks: method name first,
 * then parameters, then handler.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "command_dispatcher.h"
#include "json.h"

namespace lum {
namespace {

class CommandDispatcherTest : public ::testing::Test {
 protected:
  CommandDispatcherTest() {
    dispatcher_.Register("list_directory", [this](const Json& params) {
      // Keeps what the handler was really given, for tests to compare with the text they sent.
      seenParams_ = params.dump();
      return Json(params["path"].asString());
    });
    dispatcher_.Register("open_panel", [this](const Json& params) {
      seenParams_ = params.dump();
      return Json();
    });
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    dispatcher_.Register("open_directory", [](const Json&) -> Json {
      throw std::runtime_error("路径不能为空");
    });
    // An int is no std::exception and has no message, so this reaches the answer for unknown
    // exceptions.
    dispatcher_.Register("read_file_base64", [](const Json&) -> Json { throw 42; });
    dispatcher_.Register("convert_file_src", [](const Json&) {
      // A result with an "error" member of its own, to show that it is not treated as a failure.
      return Json::parse(R"({"error":"own","n":[1,2]})", nullptr);
    });
  }

  CommandDispatcher dispatcher_;
  std::string seenParams_;
};

TEST_F(CommandDispatcherTest, ErrorAnswers) {
  // An unknown name with broken JSON reports the name, and copy_photo_files without "files"
  // reports the parameter although it has no handler. Empty text counts as {}, while null and []
  // are refused. Position 3 in "[1,]" is the closing bracket, counted from 0.
  const struct {
    const char* method;
    const char* params;
    const char* answer;
  } cases[] = {
      {"nope", "not json", R"({"error":{"code":"METHOD_NOT_FOUND","message":"未注册的宿主方法：nope"}})"},
      {"List_Directory", "{}",
       R"({"error":{"code":"METHOD_NOT_FOUND","message":"未注册的宿主方法：List_Directory"}})"},
      {"list_directory", "[1,]",
       R"({"error":{"code":"INVALID_PARAMS","message":"参数不是合法 JSON：位置 3: 期望一个值"}})"},
      {"list_directory", "[]", R"({"error":{"code":"INVALID_PARAMS","message":"参数必须是对象"}})"},
      {"list_directory", "null", R"({"error":{"code":"INVALID_PARAMS","message":"参数必须是对象"}})"},
      {"list_directory", "{}", R"({"error":{"code":"INVALID_PARAMS","message":"缺少必填参数：path"}})"},
      {"list_directory", "", R"({"error":{"code":"INVALID_PARAMS","message":"缺少必填参数：path"}})"},
      {"list_directory", R"({"path":null})",
       R"({"error":{"code":"INVALID_PARAMS","message":"缺少必填参数：path"}})"},
      {"export_selected_photos", R"({"targetDir":"t","photoServerUrl":"u"})",
       R"({"error":{"code":"INVALID_PARAMS","message":"缺少必填参数：items"}})"},
      {"copy_photo_files", "{}", R"({"error":{"code":"INVALID_PARAMS","message":"缺少必填参数：files"}})"},
      {"copy_photo_files", R"({"files":[],"targetDir":"/t"})",
       R"({"error":{"code":"HANDLER_NOT_FOUND","message":"宿主尚未实现该方法：copy_photo_files"}})"},
      {"start_photo_import_task", R"({"payload":{}})",
       R"({"error":{"code":"HANDLER_NOT_FOUND","message":"宿主尚未实现该方法：start_photo_import_task"}})"},
      {"open_directory", R"({"path":"x"})", R"({"error":{"code":"HANDLER_ERROR","message":"路径不能为空"}})"},
      {"read_file_base64", R"({"path":"x"})", R"({"error":{"code":"HANDLER_ERROR","message":"未知异常"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dispatcher_.Dispatch(c.method, c.params), c.answer) << c.method << " " << c.params;
  }
}

TEST_F(CommandDispatcherTest, RunsHandlersWithTheParametersObject) {
  // An empty path is present and reaches the handler; only an absent or null one counts as
  // missing.
  EXPECT_EQ(dispatcher_.Dispatch("list_directory", R"({"path":""})"), R"("")");
  EXPECT_EQ(seenParams_, R"({"path":""})");
  // Empty parameter text reaches the handler as {}, and an empty Json is written as null.
  EXPECT_EQ(dispatcher_.Dispatch("open_panel", ""), "null");
  EXPECT_EQ(seenParams_, "{}");
}

TEST_F(CommandDispatcherTest, HandlerResultIsWrittenCompactlyAndUnwrapped) {
  EXPECT_EQ(dispatcher_.Dispatch("convert_file_src", R"({"path":"a"})"), R"({"error":"own","n":[1,2]})");
}

TEST_F(CommandDispatcherTest, RegisterReplacesAndHasHandlerReports) {
  EXPECT_TRUE(dispatcher_.HasHandler("open_panel"));
  EXPECT_FALSE(dispatcher_.HasHandler("save_panel"));
  dispatcher_.Register("open_panel", [](const Json&) { return Json(2); });
  // The answer 2 instead of null shows that the later registration took the place of the
  // fixture's.
  EXPECT_EQ(dispatcher_.Dispatch("open_panel", "{}"), "2");
  // A name the table does not hold is a mistake of the registering code.
  EXPECT_THROW(dispatcher_.Register("open_panels", [](const Json&) { return Json(); }), std::invalid_argument);
  // The refused registration must leave nothing behind.
  EXPECT_FALSE(dispatcher_.HasHandler("open_panels"));
}

TEST(ErrorJson, WritesCodeThenMessage) {
  // The quote inside the message has to be escaped, or the answer would not be valid JSON.
  EXPECT_EQ(errorJson("X", "a\"b"), R"({"error":{"code":"X","message":"a\"b"}})");
}

}  // namespace
}  // namespace lum
