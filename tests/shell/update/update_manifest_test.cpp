/*
 * Tests the update check without a network, following the order in which its parts are used:
 * choose the manifest address, judge the response, then put the result into words. A response is
 * passed in as plain values for transport error, status and body. The decision parses the manifest
 * and compares versions, and its result is turned into either a JSON line or the texts of an
 * alert. The parser and the version comparison also have tables of their own, where most of the
 * odd input is covered.
 */
#include <gtest/gtest.h>

#include "json.h"
#include "update/update_manifest.h"

namespace lum::mac {
namespace {

// Pieces are compared as numbers, so 1.10 is newer than 1.9, and missing pieces count as zero, so
// 1.2 equals 1.2.0. A piece that is not a plain number counts as zero too: x1.9 is read as 0.9.
// The same goes for one too large for a signed 64-bit integer, which is why the twenty nines are
// not newer than 1, while the largest value that fits still compares correctly.
TEST(UpdateManifest, IsNewerComparesPieceByPiece) {
  struct Case {
    const char* remote;
    const char* current;
    bool newer;
  } cases[] = {
      {"1.2.10", "1.2.9", true},
      {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false},
      {"1.3.0-beta", "1.2.9", true},
      {"2.0", "x1.9", true},
      {"1.0", "1.0", false},
      {"1..2", "1.2", false},
      {"1.2.", "1.2", false},
      {"1.10", "1.9", true},
      {"0.0.1", "0.0.0", true},
      {"+2", "1", true},
      {"-1", "0", false},
      {"1. 2", "1.1", false},
      {"99999999999999999999", "1", false},
      {"9223372036854775807", "9223372036854775806", true},
      {"", "0.0.0", false},
      {"1.0.0", "", true},
      {"1.x1", "1.0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isNewer(c.remote, c.current), c.newer) << c.remote << " vs " << c.current;
  }
}

// Unknown members are ignored, and notes may be absent or null with the same effect. A required
// member that is missing, or any of the four with the wrong type, rejects the whole manifest. The
// url is accepted here as any string.
TEST(UpdateManifest, ParsesTheFourMembersAndRejectsMalformedOnes) {
  const auto full = parseLatestManifest(
      R"({"version":"1.2.0","url":"https://x/y.dmg","sha256":"ab","notes":"修复","extra":1})");
  // Ends the test if nothing was parsed, since the next lines dereference the result.
  ASSERT_TRUE(full);
  EXPECT_EQ(full->version, "1.2.0");
  EXPECT_EQ(full->url, "https://x/y.dmg");
  EXPECT_EQ(full->sha256, "ab");
  EXPECT_EQ(full->notes, "修复");
  for (const char* withoutNotes : {R"({"version":"1","url":"u","sha256":"s","notes":null})",
                                   R"({"version":"1","url":"u","sha256":"s"})"}) {
    const auto manifest = parseLatestManifest(withoutNotes);
    ASSERT_TRUE(manifest) << withoutNotes;
    EXPECT_FALSE(manifest->notes) << withoutNotes;
  }
  for (const char* malformed : {
           "",
           "not json",
           "[]",
           R"("1.0")",
           R"({"url":"u","sha256":"s"})",
           R"({"version":"1","sha256":"s"})",
           R"({"version":"1","url":"u"})",
           R"({"version":1.2,"url":"u","sha256":"s"})",
           R"({"version":"1","url":null,"sha256":"s"})",
           R"({"version":"1","url":"u","sha256":"s","notes":3})",
       }) {
    EXPECT_FALSE(parseLatestManifest(malformed)) << malformed;
  }
}

// The first source that is present decides, and its value is then checked. An unusable one gives
// no address and the later sources are not tried: "not a url" does not fall through to the
// setting. A null pointer or an empty optional means the source is absent.
TEST(UpdateManifest, ManifestURLTakesTheFirstSource) {
  const std::string fallback = "https://orders.example.com/updater/selection/latest-selection.json";
  const std::optional<std::string> setting = "https://set.example.com/m.json";
  EXPECT_EQ(resolveManifestURL("http://127.0.0.1:1/m.json", setting, fallback),
            "http://127.0.0.1:1/m.json");
  // Set but empty: taken, and unusable, even with a user setting.
  EXPECT_EQ(resolveManifestURL("", setting, fallback), std::nullopt);
  EXPECT_EQ(resolveManifestURL(nullptr, setting, fallback), setting);
  EXPECT_EQ(resolveManifestURL(nullptr, std::string(), fallback), std::nullopt);
  EXPECT_EQ(resolveManifestURL(nullptr, std::nullopt, fallback), fallback);
  EXPECT_EQ(resolveManifestURL("not a url", setting, fallback), std::nullopt);
  EXPECT_EQ(resolveManifestURL(nullptr, std::nullopt, ""), std::nullopt);
}

TEST(UpdateManifest, DefaultURLIsOnTheOrderServiceHost) {
  const std::string url = defaultManifestURL();
  EXPECT_TRUE(url.starts_with("https://")) << url;
  EXPECT_TRUE(url.ends_with("/updater/selection/latest-selection.json")) << url;
  // The built-in address has to pass the same check as one from outside, or the default would
  // leave the application with no manifest to fetch.
  EXPECT_TRUE(resolveManifestURL(nullptr, std::nullopt, url)) << url;
}

// The checks run in a fixed order. A transport error comes first, then the status, so a 404 fails
// even though its body is a good manifest, then the parsing, and last the comparison with 1.0.0. A
// manifest version of 1.0 equals that and counts as up to date.
TEST(UpdateManifest, DecidesFromTheResponse) {
  const std::string manifest = R"({"version":"2.0","url":"u","sha256":"s"})";
  struct Case {
    ManifestResponse response;
    std::string line;
  } cases[] = {
      {{std::string("Connection refused"), 0, ""},
       R"({"result":"failed","message":"Connection refused"})"},
      {{std::nullopt, 404, manifest}, R"({"result":"failed","message":"更新服务器返回 404"})"},
      {{std::nullopt, 200, ""}, R"({"result":"failed","message":"更新清单格式不正确"})"},
      {{std::nullopt, 200, manifest}, R"({"result":"available","version":"2.0","url":"u"})"},
      {{std::nullopt, 200, R"({"version":"1.0","url":"u","sha256":"s"})"},
       R"({"result":"up-to-date","current":"1.0.0"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(updateResultLine(decideUpdateResult(c.response, "1.0.0")), c.line) << c.line;
  }
  // Without a version of its own the application compares against 0.0.0.
  EXPECT_TRUE(std::holds_alternative<UpdateAvailable>(decideUpdateResult(
      {std::nullopt, 200, R"({"version":"0.0.1","url":"u","sha256":"s"})"}, "0.0.0")));
}

// The message holds quotes, a backslash, a tab, a newline and a control character, all of which
// JSON requires to be escaped inside a string.
TEST(UpdateManifest, ResultLineStaysValidJson) {
  const std::string line = updateResultLine(UpdateFailed{"say \"hi\"\\\n\t\x01 后"});
  // A reader takes one line as one result, so a raw newline would split it in two.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  std::string error;
  const Json parsed = Json::parse(line, &error);
  ASSERT_TRUE(parsed.isObject()) << error << line;
  // Parsing has to give back the exact message, which shows that nothing was dropped to keep the
  // line valid.
  EXPECT_EQ(parsed["message"].asString(), "say \"hi\"\\\n\t\x01 后");
}

// The current version is passed separately, because an available update carries only the manifest.
// Absent and empty notes lead to the same placeholder text, and a failure shows its own message
// below the heading.
TEST(UpdateManifest, AlertTexts) {
  struct Case {
    UpdateCheckResult result;
    const char* message;
    const char* informative;
  } cases[] = {
      {UpToDate{"1.0.0"}, "当前已是最新版本", "版本号：1.0.0"},
      {UpdateAvailable{{"2.0", "u", "s", "更快的导出"}}, "发现新版本 2.0",
       "当前版本：1.0.0\n\n更快的导出"},
      {UpdateAvailable{{"2.0", "u", "s", std::nullopt}}, "发现新版本 2.0",
       "当前版本：1.0.0\n\n（无更新说明）"},
      {UpdateAvailable{{"2.0", "u", "s", ""}}, "发现新版本 2.0",
       "当前版本：1.0.0\n\n（无更新说明）"},
      {UpdateFailed{"更新清单地址无效"}, "检查更新失败", "更新清单地址无效"},
  };
  for (const Case& c : cases) {
    const UpdateAlertText text = updateAlertText(c.result, "1.0.0");
    EXPECT_EQ(text.message, c.message);
    EXPECT_EQ(text.informative, c.informative);
  }
}

}  // namespace
}  // namespace lum::mac
