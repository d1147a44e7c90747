/*
 * Follows the settings from the page into the configuration and back. withHostSettings lays the
 * given members over a Config and normalises them, hostSettingsJson turns a Config into what the
 * page shows, and the two registered handlers do the same through a Host that keeps its
 * configuration on disk. The pure functions are tested first, then the handlers with a temporary
 * home and base directory.
 */
#include <gtest/gtest.h>

#include "build_settings.h"
#include "host.h"
#include "host_settings.h"
#include "temp_dir.h"

namespace lum {
namespace {

// Text that does not parse becomes null without a complaint, so a typo in a test would act like
// settings with no members.
Json settings(const char* text) { return Json::parse(text, nullptr); }

TEST(HostSettings, SavingNormalisesEachSetting) {
  const struct {
    const char* given;
    const char* member;
    const char* answered;  // the member in hostSettingsJson, as JSON text
  } cases[] = {
      {R"({"serverUrl":" 192.168.1.20:18765/ "})", "serverUrl", R"("http://192.168.1.20:18765")"},
      {R"({"serverUrl":"https://nas.local//"})", "serverUrl", R"("https://nas.local")"},
      {R"({"serverUrl":"  "})", "serverUrl", R"("")"},  // no server chosen, not the fallback
      {R"({"apiBase":" https://erp.example.com/api "})", "apiBase", R"("https://erp.example.com/api")"},
      {R"({"tenantId":" 7 "})", "tenantId", R"("7")"},
      {R"({"tenantId":""})", "tenantId", R"("1")"},
      {R"({"cacheMaxSizeGb":50.9})", "cacheMaxSizeGb", "50"},
      {R"({"cacheMaxSizeGb":0})", "cacheMaxSizeGb", "0"},
      {R"({"cacheMaxSizeGb":-3})", "cacheMaxSizeGb", "0"},
      {R"({"cacheMaxSizeGb":1e30})", "cacheMaxSizeGb", "2147483647"},
      {R"({"cacheRetentionDays":30})", "cacheRetentionDays", "30"},
      {R"({"cacheRetentionDays":-1})", "cacheRetentionDays", "0"},
      // Of the wrong kind: the saved value stays.
      {R"({"serverUrl":5,"cacheMaxSizeGb":"9","tenantId":null})", "cacheMaxSizeGb", "20"},
  };
  for (const auto& c : cases) {
    // Every case starts from a default Config, so the 20 in the last row is the default surviving
    // a string where a number belongs.
    const Json answered = hostSettingsJson(withHostSettings(Config(), settings(c.given)));
    EXPECT_EQ(answered[c.member].dump(), c.answered) << c.given;
  }
  // An empty apiBase returns to the built-in default, whereas an empty serverUrl stays empty.
  EXPECT_EQ(hostSettingsJson(withHostSettings(Config(), settings(R"({"apiBase":""})")))["apiBase"].asString(),
            build::kDefaultApiBase);
}

TEST(HostSettings, TheConfigurationAsThePageSeesIt) {
  Config config;
  config.photoServer = "10.0.0.2:8080";  // written by hand, never normalised
  // Half a GiB would divide down to 0 whole GiB, so it is shown rounded up to 1.
  config.cacheLimitBytes = 512 * 1024 * 1024;
  const Json shown = hostSettingsJson(config);
  EXPECT_EQ(shown["serverUrl"].asString(), "http://10.0.0.2:8080");
  EXPECT_EQ(shown["cacheMaxSizeGb"].asInt(), 1) << "a limit under a GiB still limits";
  // The server address and the cache limit were changed above, which leaves three of the five
  // settings at their defaults.
  EXPECT_EQ(shown["atDefault"].dump(), R"(["apiBase","tenantId","cacheRetentionDays"])");
  EXPECT_EQ(hostSettingsJson(Config())["atDefault"].size(), 5u);
}

TEST(HostSettings, OnlyTheSettingsReachTheFile) {
  // Members outside the known settings are ignored. Both tokens hold the same word, so one search
  // of the written JSON covers them.
  const Config config = withHostSettings(
      Config(), settings(R"({"serverToken":"secret","accessToken":"secret","cacheDir":"/","tenantId":"2"})"));
  EXPECT_EQ(configToJson(config).find("secret"), std::string::npos);
  EXPECT_EQ(config.cacheDir, "") << "the cache folder is not the page's to move";
  EXPECT_EQ(config.tenantId, "2");
}

// Paths such as the default cache folder hang off HOME, so a temporary home keeps these tests out
// of the real one.
class HostSettingsHandlers : public ::testing::Test {
 protected:
  test::TempHome home_;
  test::TempDir base_;
};

TEST_F(HostSettingsHandlers, SaveWritesTheFileAndAnswersWhatWasSaved) {
  {
    // The inner scope ends this Host before the next opens the same directory, so the values read
    // later can come only from the saved file.
    Host host(base_.path());
    registerHostSettings(host);
    const Json saved = Json::parse(
        host.dispatcher().Dispatch("save_host_settings",
                                   R"({"settings":{"serverUrl":"nas:18765","cacheMaxSizeGb":3,"serverToken":"t"}})"),
        nullptr);
    // The answer carries the normalised value and not the one sent, so the page can show what is
    // in force.
    EXPECT_EQ(saved["serverUrl"].asString(), "http://nas:18765");
    EXPECT_EQ(saved["cacheMaxSizeGb"].asInt(), 3);
    EXPECT_EQ(host.config().photoServer, "http://nas:18765");
    // Leaving out the settings object is reported in the answer text, not thrown.
    EXPECT_NE(host.dispatcher().Dispatch("save_host_settings", "{}").find("INVALID_PARAMS"), std::string::npos);
  }
  Host reopened(base_.path());
  registerHostSettings(reopened);
  const Json loaded = Json::parse(reopened.dispatcher().Dispatch("get_host_settings", "{}"), nullptr);
  EXPECT_EQ(loaded["serverUrl"].asString(), "http://nas:18765");
  EXPECT_EQ(loaded["cacheMaxSizeGb"].asInt(), 3);
  // The tenant was not part of the save, so it still has its default.
  EXPECT_EQ(loaded["tenantId"].asString(), "1");
}

TEST_F(HostSettingsHandlers, AnUnwritableFileKeepsTheHeldSettings) {
  // A regular file in place of the parent folder means the configuration directory cannot be
  // created, so the save must fail.
  const auto blocker = base_.writeFile("file");
  Host host(blocker / "sub");
  registerHostSettings(host);
  const std::string answer = host.dispatcher().Dispatch("save_host_settings", R"({"settings":{"tenantId":"9"}})");
  EXPECT_NE(answer.find("HANDLER_ERROR"), std::string::npos) << answer;
  EXPECT_NE(answer.find("设置没有保存"), std::string::npos) << answer;
  // A new value takes hold only if it could be written; otherwise memory and disk would disagree.
  EXPECT_EQ(host.config().tenantId, "1");
}

}  // namespace
}  // namespace lum
