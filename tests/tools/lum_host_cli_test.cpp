#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lum_host_process.h"
#include "temp_dir.h"

namespace {

using Outcome = lum::test::LumHostOutcome;

Outcome run(const std::vector<std::string>& args) { return lum::test::runLumHost(args); }

class LumHostCli : public ::testing::Test {
 protected:
  lum::test::TempHome home_;
};

TEST_F(LumHostCli, CallPrintsTheAnswerAndExitsByItsKind) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"call", "list_directory"}, 1, R"({"error":{"code":"INVALID_PARAMS","message":"缺少必填参数：path"}})"},
      {{"call", "list_directory", "[1,]"}, 1,
       R"({"error":{"code":"INVALID_PARAMS","message":"参数不是合法 JSON：位置 3: 期望一个值"}})"},
      {{"call", "nope", "{}"}, 1, R"({"error":{"code":"METHOD_NOT_FOUND","message":"未注册的宿主方法：nope"}})"},
      {{"call", "start_photo_import_task", R"({"payload":1})"}, 1,
       R"({"error":{"code":"HANDLER_NOT_FOUND","message":"宿主尚未实现该方法：start_photo_import_task"}})"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, c.status) << c.args[1];
    EXPECT_EQ(outcome.out, c.out + "\n") << c.args[1];
  }
}

TEST_F(LumHostCli, UsageErrorsExitTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"call"}, {"call", "a", "{}", "extra"}, {"frobnicate"}, {"--root"}, {"methods", "x"},
           {"--base-dir", "/tmp"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("usage: lum-host"), std::string::npos);
  }
}

TEST_F(LumHostCli, MethodsListsTheTableWithLanesAndParams) {
  const Outcome outcome = run({"methods"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 29);
  EXPECT_EQ(outcome.out.rfind("list_directory io path\n", 0), 0u);
  EXPECT_NE(outcome.out.find("\nopen_panel main\n"), std::string::npos);
  EXPECT_NE(outcome.out.find("\nexport_selected_photos io items targetDir photoServerUrl photoServerToken\n"),
            std::string::npos);
}

TEST_F(LumHostCli, DirsFollowHomeAndConfig) {
  const std::string support = (home_.path() / "Library/Application Support/栗汐选片").string();
  EXPECT_EQ(run({"dirs"}).out, "cache: " + support + "/photo-cache\nlogs: " + support + "/logs\n");

  lum::test::TempDir base;
  base.writeFile("config.json", R"({"cacheDir":"/srv/cache"})");
  EXPECT_EQ(run({"--base-dir", base.path().string(), "dirs"}).out,
            "cache: /srv/cache\nlogs: " + support + "/logs\n");
}

}  // namespace
