/*
 * Tests how the configuration is read, written and stored. Parsing never fails as a whole:
 * unusable text gives all defaults, and an unusable member falls back to its own default while the
 * others are kept. Saving either replaces the file completely or reports false and leaves what was
 * there, without stray temporary files in both cases.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <iterator>

#include "build_settings.h"
#include "byte_units.h"
#include "config.h"
#include "temp_dir.h"

namespace lum {
namespace {

// 21474836480 bytes, the number that the written text below spells out.
constexpr std::int64_t kTwentyGiB = 20 * kGiB;

TEST(Config, DefaultsForDamagedOrForeignText) {
  // Covers text that is no JSON, JSON cut off in the middle, and valid JSON that is not an object.
  for (const char* text : {"", "not json", "[1,2]", "\"text\"", "{\"apiBase\":", "null"}) {
    const Config config = parseConfigJson(text);
    EXPECT_EQ(config.apiBase, build::kDefaultApiBase) << text;
    EXPECT_EQ(config.photoServer, "") << text;
    EXPECT_EQ(config.cacheDir, "") << text;
    EXPECT_EQ(config.cacheLimitBytes, kTwentyGiB) << text;
    EXPECT_EQ(config.tenantId, "1") << text;
    EXPECT_EQ(config.cacheRetentionDays, 0) << text;
  }
}

TEST(Config, MembersOfTheWrongKindKeepTheirDefault) {
  // Fractions are cut, not rounded: 1024.7 gives 1024, and 0.9 gives 0, which then means no limit.
  // A negative number or a number in quotes is refused and gives the 20 GiB default.
  const struct {
    const char* text;
    std::int64_t limit;
  } limits[] = {
      {R"({"cacheLimitBytes":0})", 0},  // a person's "no limit"
      {R"({"cacheLimitBytes":0.9})", 0},
      {R"({"cacheLimitBytes":-5})", kTwentyGiB},
      {R"({"cacheLimitBytes":"100"})", kTwentyGiB},
      {R"({"cacheLimitBytes":1024.7})", 1024},
  };
  for (const auto& c : limits) EXPECT_EQ(parseConfigJson(c.text).cacheLimitBytes, c.limit) << c.text;

  // Each member is judged on its own. The number 7 is not turned into the tenant "7" but gives the
  // default "1", an empty apiBase counts as unset, and the unknown member is ignored.
  const Config config = parseConfigJson(
      R"({"apiBase":"","photoServer":5,"cacheDir":"","other":1,"tenantId":7,"cacheRetentionDays":-1})");
  EXPECT_EQ(config.apiBase, build::kDefaultApiBase);
  EXPECT_EQ(config.photoServer, "");
  EXPECT_EQ(config.cacheDir, "");
  EXPECT_EQ(config.tenantId, "1");
  EXPECT_EQ(config.cacheRetentionDays, 0);
  // The system would cut it at the NUL: clearing "/srv/cache\0/1/x" would
  // clear the whole of /srv/cache.
  EXPECT_EQ(parseConfigJson(R"({"cacheDir":"/srv/cache\u0000"})").cacheDir, "");
}

TEST(Config, TakesKnownMembersAndAcceptsByteOrderMark) {
  // The first three bytes are the UTF-8 byte order mark, which a strict JSON parser would reject.
  // The escape \xBF ends at the brace, as that is no hex digit.
  const Config config = parseConfigJson(
      "\xEF\xBB\xBF{\"apiBase\":\"https://x/api\",\"photoServer\":\"http://10.0.0.2:8080\","
      "\"cacheDir\":\"~/cache\",\"cacheLimitBytes\":1073741824,\"tenantId\":\" 7 \",\"cacheRetentionDays\":30}");
  EXPECT_EQ(config.apiBase, "https://x/api");
  EXPECT_EQ(config.photoServer, "http://10.0.0.2:8080");
  // The tilde is kept as written; parsing does not expand it.
  EXPECT_EQ(config.cacheDir, "~/cache");
  EXPECT_EQ(config.cacheLimitBytes, 1073741824);
  EXPECT_EQ(config.tenantId, "7") << "normalised as the cache folders use it";
  EXPECT_EQ(config.cacheRetentionDays, 30);
}

TEST(Config, DefaultApiBaseIsHttpsWithApiPath) {
  const std::string base = build::kDefaultApiBase;
  EXPECT_EQ(base.rfind("https://", 0), 0u);
  EXPECT_EQ(base.substr(base.size() - 4), "/api");
}

TEST(Config, WrittenTextHasFixedMemberOrder) {
  EXPECT_EQ(configToJson(Config()), std::string("{\n  \"apiBase\": \"") + build::kDefaultApiBase +
                                        "\",\n  \"photoServer\": \"\",\n  \"cacheDir\": \"\",\n"
                                        "  \"cacheLimitBytes\": 21474836480,\n  \"tenantId\": \"1\",\n"
                                        "  \"cacheRetentionDays\": 0\n}\n");
}

TEST(Config, SaveThenLoadRoundTrips) {
  test::TempDir dir;
  Config config;
  config.photoServer = "http://nas:9000";
  config.cacheDir = "/data/cache";
  // Zero differs from the default, so the round trip also shows that "no limit" is not mistaken
  // for a missing value.
  config.cacheLimitBytes = 0;
  config.tenantId = "store-9";
  config.cacheRetentionDays = 14;
  // The folder "nested" does not exist yet, so saving has to create it.
  const auto file = dir.path() / "nested" / "config.json";
  ASSERT_TRUE(saveConfig(file, config));
  // Exactly one entry: the config itself, with no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
  const Config loaded = loadConfig(file);
  EXPECT_EQ(loaded.photoServer, config.photoServer);
  EXPECT_EQ(loaded.cacheDir, config.cacheDir);
  EXPECT_EQ(loaded.cacheLimitBytes, 0);
  EXPECT_EQ(loaded.tenantId, "store-9");
  EXPECT_EQ(loaded.cacheRetentionDays, 14);
  EXPECT_EQ(loadConfig(dir.path() / "missing.json").cacheLimitBytes, kTwentyGiB);
}

TEST(Config, FailedSaveLeavesTheTargetAlone) {
  test::TempDir dir;
  // A regular file used as a parent folder, so that nothing can be created beneath it.
  const auto blocker = dir.writeFile("blocker", "x");
  EXPECT_FALSE(saveConfig(blocker / "config.json", Config()));
  // A non-empty directory in the way cannot be replaced; no temporary file stays.
  const auto kept = dir.writeFile("config.json/kept", "old");
  EXPECT_FALSE(saveConfig(dir.path() / "config.json", Config()));
  EXPECT_EQ(test::readFile(kept), "old");
  // The two entries are the blocker file and the config.json folder, as the iterator does not
  // descend; a leftover temporary file would make three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
            2);
}

}  // namespace
}  // namespace lum
