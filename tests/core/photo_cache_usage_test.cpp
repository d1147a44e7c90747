/*
 * Checks how cache usage is counted and how cleanup picks the order directories to delete. The
 * fixture builds directories of a chosen size and age under a temporary root; the tests then run
 * the age rule, the size rule or both and compare the counts, the freed bytes, the message and
 * what is left on disk. The desktop-carousel directory takes part in neither counting nor
 * deletion. Each order made by the fixture holds a 2 byte index besides its preview, which
 * explains the small additions in the expected sums.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "byte_units.h"
#include "photo_cache_usage.h"
#include "temp_dir.h"

namespace lum {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


class CacheUsageTest : public ::testing::Test {
 protected:
  // An order directory holding a sparse preview of `bytes` and an index,
  // last changed `age` ago (the directory and its direct entries).
  fs::path makeOrder(const std::string& relative, std::uint64_t bytes, fs::file_time_type::duration age) {
    const fs::path dir = root_.makeDir(relative);
    fs::create_directories(dir / "preview");
    std::ofstream(dir / "preview" / "a.jpg").close();
    // Growing an empty file this way sets its length without writing data, so orders of several
    // hundred MiB cost almost no disk space. The sums below therefore rest on file lengths, not on
    // allocated blocks.
    fs::resize_file(dir / "preview" / "a.jpg", bytes);
    root_.writeFile(relative + "/cache-index.json", "{}");
    // Must come last, because creating entries in the directory renews its modification time.
    setAge(dir, age);
    return dir;
  }

  static void setAge(const fs::path& dir, fs::file_time_type::duration age) {
    // One time is taken for all entries, so they share the same age. Files deeper down, such as
    // preview/a.jpg, keep their fresh time, and the expiry tests show that this does not keep an
    // order alive.
    const fs::file_time_type time = fs::file_time_type::clock::now() - age;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) fs::last_write_time(entry.path(), time);
    fs::last_write_time(dir, time);
  }

  test::TempDir root_;
};

TEST_F(CacheUsageTest, MissingRootIsEmptyAndNeedsNoCleanup) {
  const fs::path missing = root_.path() / "missing";
  const CacheUsage usage = calculateCacheUsage(missing);
  EXPECT_EQ(usage.totalBytes, 0u);
  EXPECT_EQ(usage.orderCount, 0);
  // Both rules are switched on, so the quiet result comes from the missing root and not from
  // absent limits.
  const CacheCleanupResult result = autoCleanupCache(missing, 1, 7);
  EXPECT_EQ(result.expiredCount + result.sizeEnforcedCount, 0);
  EXPECT_EQ(result.freedBytes, 0u);
  EXPECT_EQ(result.message, "缓存用量正常，无需清理");
}

TEST_F(CacheUsageTest, CountsOnlyOrderDirectoriesOutsideTheCarousel) {
  makeOrder("1/O1_L1_1", 1000, 0s);
  makeOrder("2/O2_L1_1", 24, 0s);
  root_.writeFile("2/O2_L1_1/thumb/deep/b.jpg", "12345");
  makeOrder("desktop-carousel/slides", 50 * kMiB, 0s);
  root_.writeFile("stray.txt", "not counted");
  root_.writeFile("1/stray.txt", "not counted");
  // The link points at a 50 MiB file. Neither that size nor the length of the link itself may
  // appear in the total.
  fs::create_symlink(root_.path() / "desktop-carousel/slides/preview/a.jpg", root_.path() / "1/O1_L1_1/link.jpg");

  const CacheUsage usage = calculateCacheUsage(root_.path());
  EXPECT_EQ(usage.orderCount, 2);
  // The first order has 1000 + 2 bytes, the second 24 + 2 and the 5 bytes of the nested thumb.
  EXPECT_EQ(usage.totalBytes, 1000u + 2 + 24 + 2 + 5);
  EXPECT_EQ(dirSize(root_.path() / "2/O2_L1_1"), 24u + 2 + 5);
  EXPECT_EQ(dirSize(root_.path() / "stray.txt"), 0u);
}

TEST_F(CacheUsageTest, RetentionDeletesWhatIsOlderThanTheCutoff) {
  const fs::path expired = makeOrder("1/old_L_1", kMiB, 7 * 24h + 1min);
  const fs::path kept = makeOrder("1/recent_L_1", kMiB, 6 * 24h + 23h);
  const fs::path refreshed = makeOrder("1/refreshed_L_1", kMiB, 30 * 24h);
  // Touches only the index and leaves the directory at 30 days, so the most recent time among the
  // directory and its entries has to decide.
  fs::last_write_time(refreshed / "cache-index.json", fs::file_time_type::clock::now() - 24h);
  const fs::path carousel = makeOrder("desktop-carousel/old", kMiB, 300 * 24h);

  const CacheCleanupResult result = autoCleanupCache(root_.path(), 0, 7);
  EXPECT_EQ(result.expiredCount, 1);
  EXPECT_EQ(result.freedBytes, kMiB + 2);
  // The message rounds, so the 2 bytes of the index do not show.
  EXPECT_EQ(result.message, "清理 1 个过期缓存，共释放 1 MB");
  EXPECT_FALSE(fs::exists(expired));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(refreshed));
  EXPECT_TRUE(fs::exists(carousel));
}

TEST_F(CacheUsageTest, SizeLimitDeletesTheLeastRecentlyChangedFirst) {
  const fs::path first = makeOrder("1/t1_L_1", 600 * kMiB, 3h);
  const fs::path second = makeOrder("2/t2_L_1", 600 * kMiB, 2h);
  const fs::path third = makeOrder("1/t3_L_1", 600 * kMiB, 1h);
  makeOrder("desktop-carousel/huge", 4096 * kMiB, 100h);

  // The three orders hold 1800 MiB. Dropping the oldest leaves 1200, still above 1 GB; dropping
  // the next leaves 600, and deletion stops. The two victims belong to different tenants, so the
  // order by age runs across tenants.
  const CacheCleanupResult result = autoCleanupCache(root_.path(), 1, 0);
  EXPECT_EQ(result.sizeEnforcedCount, 2);
  EXPECT_EQ(result.expiredCount, 0);
  EXPECT_EQ(result.message, "清理 2 个超量缓存，共释放 1200 MB");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(fs::exists(third));
  EXPECT_EQ(calculateCacheUsage(root_.path()).totalBytes, 600 * kMiB + 2);
}

TEST_F(CacheUsageTest, AgeAndSizeRulesCombineIntoOneMessage) {
  const fs::path expired = makeOrder("1/a_L_1", 300 * kMiB, 10 * 24h);
  const fs::path oversize = makeOrder("1/b_L_1", 700 * kMiB, 2 * 24h);
  const fs::path kept = makeOrder("1/c_L_1", 600 * kMiB, 24h);

  // Age comes first: 1600 MiB lose the expired 300 and 1300 remain. That is still too much, so the
  // older of the two survivors goes, which leaves 600.
  const CacheCleanupResult result = autoCleanupCache(root_.path(), 1, 7);
  EXPECT_EQ(result.expiredCount, 1);
  EXPECT_EQ(result.sizeEnforcedCount, 1);
  EXPECT_EQ(result.freedBytes, 1000 * kMiB + 4);
  EXPECT_EQ(result.message, "清理 1 个过期缓存，清理 1 个超量缓存，共释放 1000 MB");
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(CacheUsageTest, ZeroOrNegativeLimitsApplyNoRule) {
  const fs::path old = makeOrder("1/a_L_1", 2048 * kMiB, 400 * 24h);
  for (const auto& [maxGb, days] : {std::pair{0, 0}, std::pair{-1, 0}, std::pair{0, -3}}) {
    const CacheCleanupResult result = autoCleanupCache(root_.path(), maxGb, days);
    EXPECT_EQ(result.message, "缓存用量正常，无需清理") << maxGb << " " << days;
  }
  // A retention far beyond what the clock can reach is only a long one.
  EXPECT_EQ(autoCleanupCache(root_.path(), 0, 2000000000).expiredCount, 0);
  EXPECT_TRUE(fs::exists(old));
  // The order holds exactly 2048 MiB + 2 bytes. A total equal to the limit is kept, and a limit
  // one byte lower deletes it.
  EXPECT_EQ(enforceCacheSizeLimit(root_.path(), 2048 * kMiB + 2).sizeEnforcedCount, 0);
  EXPECT_EQ(enforceCacheSizeLimit(root_.path(), 2048 * kMiB + 1).message, "清理 1 个超量缓存，共释放 2048 MB");
}

}  // namespace
}  // namespace lum
