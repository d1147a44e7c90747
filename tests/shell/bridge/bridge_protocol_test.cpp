/*
 * Checks the way of a page call into the host and back. The posted text is read into a PostedCall,
 * planCall decides whether to drop it, answer at once or run it on a lane, and callHost gets the
 * JSON answer from the core. The quoting helpers turn text into script the page can evaluate. The
 * last tests use a real host, so they also cover the core's own error answers and text that is not
 * valid UTF-8.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "bridge/bridge_protocol.h"
#include "build_settings.h"
#include "command_dispatcher.h"
#include "json.h"
#include "lum_host.h"
#include "lum_host_cpp.h"
#include "method_table.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

TEST(BridgeLanes, EveryMethodRunsOnItsCoreTableLaneAndUnknownNamesOnIo) {
  // Walks the core's own table, so a newly added method is covered without a change here.
  for (const MethodInfo& method : methodTable()) {
    EXPECT_EQ(static_cast<int>(bridgeLaneFor(method.name)), static_cast<int>(method.lane)) << method.name;
  }
  EXPECT_EQ(bridgeLaneFor("open_panel"), BridgeLane::Main);
  EXPECT_EQ(bridgeLaneFor("read_photo_cache_image"), BridgeLane::Heavy);
  EXPECT_EQ(bridgeLaneFor("no_such_method"), BridgeLane::Io);
  EXPECT_EQ(lum_method_lane(nullptr), static_cast<int>(BridgeLane::Io));
}

TEST(BridgeMessage, ReadsTheStringThePageScriptPosts) {
  const double infinity = std::numeric_limits<double>::infinity();
  // The text is the id, the method as a JSON string and the parameters, parted by the first two
  // line breaks; later breaks belong to the parameters. An id or method that is empty or of the
  // wrong kind is left unset while the rest is still read, as "7x" loses the id but keeps m. With
  // fewer than two breaks nothing is read. Parameters stay raw text, which keeps their key order.
  const struct {
    const char* what;
    std::string message;
    PostedCall call;
  } cases[] = {
      {"a call", "7\n\"list_directory\"\n{\"path\":\"/a\"}", {true, 7.0, "list_directory", R"({"path":"/a"})"}},
      {"keys keep their order", "1\n\"m\"\n{\"b\":1,\"a\":2}", {true, 1.0, "m", R"({"b":1,"a":2})"}},
      {"a fractional id", "8.9\n\"m\"\n[1]", {true, 8.9, "m", "[1]"}},
      {"an exponent", "1e+300\n\"m\"\n", {true, 1e300, "m", std::nullopt}},
      {"no params", "2\n\"m\"\n", {true, 2.0, "m", std::nullopt}},
      {"escapes in the method", "3\n\"a\\nb\\u4e2d\"\n{}", {true, 3.0, "a\nb中", "{}"}},
      {"a line break in the params", "4\n\"m\"\n{\"a\":\n1}", {true, 4.0, "m", "{\"a\":\n1}"}},
      {"no id", "\n\"m\"\n{}", {true, std::nullopt, "m", "{}"}},
      {"an id that is no number", "7x\n\"m\"\n{}", {true, std::nullopt, "m", "{}"}},
      {"no method", "5\n\n{}", {true, 5.0, std::nullopt, "{}"}},
      {"a method that is no string", "5\n5\n{}", {true, 5.0, std::nullopt, "{}"}},
      {"not an object", "", {}},
      {"one line break", "5\n\"m\"", {}},
  };
  for (const auto& c : cases) {
    const PostedCall call = readPostedCall(c.message);
    EXPECT_EQ(call.isObject, c.call.isObject) << c.what;
    EXPECT_EQ(call.id, c.call.id) << c.what;
    EXPECT_EQ(call.method, c.call.method) << c.what;
    EXPECT_EQ(call.paramsJson, c.call.paramsJson) << c.what;
  }
  // JavaScript writes these numbers so; they read as the numbers they are.
  EXPECT_TRUE(std::isnan(*readPostedCall("NaN\n\"m\"\n").id));
  EXPECT_EQ(readPostedCall("Infinity\n\"m\"\n").id, infinity);
  EXPECT_EQ(readPostedCall("-Infinity\n\"m\"\n").id, -infinity);
}

TEST(BridgePlan, ValidatesThePostedCall) {
  using Action = CallPlan::Action;
  // A call without a usable id is dropped, as there is nothing to address a reply to. With an id
  // but no method, text is the error to send; for a run it is the parameters. Scalar, null and
  // absent parameters become {}, while an array passes unchanged and is refused later by the core.
  struct Case {
    const char* what;
    PostedCall call;
    Action action;
    std::string text;
    BridgeLane lane;
  } cases[] = {
      {"not an object", {false, 1.0, "list_directory", "{}"}, Action::drop, "", BridgeLane::Io},
      {"id not a number", {true, std::nullopt, "list_directory", "{}"}, Action::drop, "", BridgeLane::Io},
      {"empty method", {true, 7.0, "", "{}"}, Action::reply,
       R"({"error":{"code":"INVALID_PARAMS","message":"缺少 method"}})", BridgeLane::Io},
      {"method not a string", {true, 7.0, std::nullopt, "{}"}, Action::reply,
       R"({"error":{"code":"INVALID_PARAMS","message":"缺少 method"}})", BridgeLane::Io},
      {"fractional id", {true, 3.9, "open_panel", R"({"mode":"directory"})"}, Action::run,
       R"({"mode":"directory"})", BridgeLane::Main},
      {"array params", {true, 1.0, "list_directory", "[1,2]"}, Action::run, "[1,2]", BridgeLane::Io},
      {"scalar params", {true, 1.0, "list_directory", "5"}, Action::run, "{}", BridgeLane::Io},
      {"null params", {true, 1.0, "list_directory", "null"}, Action::run, "{}", BridgeLane::Io},
      {"absent params", {true, 1.0, "read_photo_cache_image", std::nullopt}, Action::run, "{}",
       BridgeLane::Heavy},
      {"unknown method", {true, 2.0, "nope", "{}"}, Action::run, "{}", BridgeLane::Io},
  };
  for (const Case& c : cases) {
    const CallPlan plan = planCall(c.call);
    EXPECT_EQ(plan.action, c.action) << c.what;
    EXPECT_EQ(plan.text, c.text) << c.what;
    EXPECT_EQ(plan.lane, c.lane) << c.what;
  }
}

TEST(BridgePlan, IdsSaturateAndNaNReadsAsZero) {
  // Converting a double beyond the range of long long is undefined in C++, so such ids are clamped
  // to the nearest limit. In range, the fraction is cut toward zero: -2.5 gives -2.
  EXPECT_EQ(integerId(1e300), std::numeric_limits<long long>::max());
  EXPECT_EQ(integerId(-1e300), std::numeric_limits<long long>::min());
  EXPECT_EQ(integerId(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(integerId(-2.5), -2);
}

TEST(BridgeText, JsStringAndScripts) {
  EXPECT_EQ(jsString(""), R"("")");
  EXPECT_EQ(jsString("a\"b\\c\nd 中文"), R"("a\"b\\c\nd 中文")");
  EXPECT_EQ(jsString("\x01"), R"("\u0001")");
  // Each of the two invalid bytes becomes its own U+FFFD.
  EXPECT_EQ(jsString("\xff\xfe"), "\"\uFFFD\uFFFD\"");
  // The payload is quoted too, so the page receives the four letters null as a string, not the
  // value.
  EXPECT_EQ(emitScript("task", "null"), R"(window.__lumHostEmit("task", "null");)");
  EXPECT_EQ(errorJSON("HOST_UNAVAILABLE", "宿主内存不足"),
            R"({"error":{"code":"HOST_UNAVAILABLE","message":"宿主内存不足"}})");
  EXPECT_EQ(jsonText(std::nullopt), std::nullopt);
  // A bare string is valid JSON but is still turned down, unlike the object below.
  EXPECT_EQ(jsonText(std::string("\"x\"")), std::nullopt);
  EXPECT_EQ(jsonText(std::string(R"({"a":[1]})")), R"({"a":[1]})");
}

TEST(BridgeText, PageScriptCarriesTheVersion) {
  EXPECT_EQ(hostVersion(), std::string(lum::build::kVersion).empty() ? "0.0.0" : lum::build::kVersion);
  const std::string source = userScriptSource();
  EXPECT_NE(source.find("version: " + jsString(hostVersion()) + ", call: call"), std::string::npos);
  EXPECT_NE(source.find("window.webkit.messageHandlers.lum.postMessage"), std::string::npos);
  EXPECT_EQ(source, userScriptSource());
}

TEST(BridgeCall, AnswersWithoutAHostAndThroughTheCore) {
  EXPECT_EQ(callHost(nullptr, "nope", "{}"),
            R"({"error":{"code":"HOST_UNAVAILABLE","message":"宿主运行时未启动"}})");
  test::TempHome home;
  test::TempDir base;
  lum_host* host = lum_host_create(base.path().c_str(), nullptr, nullptr);
  EXPECT_EQ(callHost(host, "nope", "{}"),
            R"({"error":{"code":"METHOD_NOT_FOUND","message":"未注册的宿主方法：nope"}})");
  EXPECT_EQ(callHost(host, "list_directory", "[1,2]"),
            R"({"error":{"code":"INVALID_PARAMS","message":"参数必须是对象"}})");
  lum_host_destroy(host);
}

TEST(BridgeCall, AnswersHoldingBytesThatAreNotUtf8StayValidForThePage) {
  test::TempHome home;
  test::TempDir base;
  lum_host* host = lum_host_create(base.path().c_str(), nullptr, nullptr);
  CommandDispatcher& dispatcher = lum_host_cpp(host).dispatcher();
  // File names come from the file system in whatever bytes it holds.
  dispatcher.Register("list_directory", [](const Json&) { return Json(Json::Array{Json("bad\xFF.jpg")}); });
  dispatcher.Register("read_file_base64", [](const Json&) -> Json {
    throw std::runtime_error("无法读取文件 '/a/\xFF'：No such file");
  });
  // The page receives the answer as text: well-formed UTF-8, or the engine
  // would not take it.
  const struct {
    const char* method;
    std::string text;
  } cases[] = {
      {"list_directory", "[\"bad\uFFFD.jpg\"]"},
      {"read_file_base64",
       R"({"error":{"code":"HANDLER_ERROR","message":"无法读取文件 '/a/)" "\uFFFD" R"('：No such file"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(callHost(host, c.method, R"({"path":"/a"})"), c.text) << c.method;
  }
  lum_host_destroy(host);
}

}  // namespace
}  // namespace lum::mac
