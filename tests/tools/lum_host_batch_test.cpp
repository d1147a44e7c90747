#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json.h"
#include "lum_host_child.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// lum-host with its cache directory in a temporary folder.
class LumHostBatch : public ::testing::Test {
 protected:
  LumHostBatch() : cache_(base_.path() / "cache") {
    base_.writeFile("config.json", R"({"cacheDir":")" + cache_.string() + R"("})");
  }

  std::vector<std::string> args(const std::vector<std::string>& tail) const {
    std::vector<std::string> all{"--base-dir", base_.path().string(), "--root", base_.path().string()};
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  }

  lum::test::TempHome home_;
  lum::test::TempDir base_;
  fs::path cache_;
};

TEST_F(LumHostBatch, AnswersEachLineAtOnceAndEndsWithItsInput) {
  lum::test::LumHostChild host(args({"batch"}));
  EXPECT_EQ(host.ask("get_photo_cache_root_dir"), "\"" + cache_.string() + "\"");
  // Blank lines get no answer; blanks around a line do not count.
  host.write("\n  \r\n");
  EXPECT_EQ(host.ask("  list_photo_import_tasks  \r"), "[]");
  EXPECT_EQ(host.ask("list_directory  {\"path\": \"" + (base_.path() / "none").string() + "\"}").rfind(
                R"({"error":{"code":"HANDLER_ERROR")", 0),
            0u);
  EXPECT_EQ(host.ask("frobnicate {}"), R"({"error":{"code":"METHOD_NOT_FOUND","message":"未注册的宿主方法：frobnicate"}})");
  EXPECT_EQ(host.ask("wait"), "[]");
  EXPECT_EQ(host.ask("wait 0.2"), "[]");
  EXPECT_EQ(host.ask("wait soon"), R"({"error":{"code":"INVALID_PARAMS","message":"等待秒数不合法：soon"}})");

  // A task outlives its call; wait blocks until it has ended.
  const lum::Json ids = lum::Json::parse(
      host.ask(R"(start_photo_cache_tasks {"payload":{"orders":[{"orderId":"O1","orderLineId":"L1"}],"serverUrl":"127.0.0.1:1"}})"),
      nullptr);
  ASSERT_EQ(ids.size(), 1u);
  const lum::Json tasks = lum::Json::parse(host.ask("wait 30"), nullptr);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks.at(0)["id"].asString(), ids.at(0).asString());
  EXPECT_EQ(tasks.at(0)["taskStatus"].asString(), "failed");
  EXPECT_EQ(tasks.at(0)["message"].asString().rfind("照片服务端连接失败: ", 0), 0u);

  host.closeInput();
  EXPECT_EQ(host.readLine(), std::nullopt);
  EXPECT_EQ(host.wait(), 0);
}

TEST_F(LumHostBatch, CallTakesLargeParametersFromStandardInput) {
  base_.writeFile("a.jpg", "x");
  lum::test::LumHostChild call(args({"call", "list_directory", "-"}));
  call.write(R"({"path":")" + base_.path().string() + R"(","padding":")" + std::string(200 * 1024, 'x') + "\"}");
  call.closeInput();
  const std::string answer = call.readLine().value_or("");
  EXPECT_NE(answer.find("\"a.jpg\""), std::string::npos) << answer;
  EXPECT_EQ(call.wait(), 0);

  lum::test::LumHostChild extra(args({"batch", "x"}));
  EXPECT_EQ(extra.readLine(), std::nullopt);
  EXPECT_EQ(extra.wait(), 2);
}

}  // namespace
