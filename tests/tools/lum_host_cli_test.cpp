#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "temp_dir.h"

extern char** environ;

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fd);
  return text;
}

// Runs lum-host with `args`; standard error goes to a file so that neither
// pipe can fill up while the other is read.
Outcome run(const std::vector<std::string>& args) {
  lum::test::TempDir scratch;
  const std::string errPath = (scratch.path() / "stderr").string();
  int outPipe[2];
  EXPECT_EQ(pipe(outPipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(LUM_HOST_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, LUM_HOST_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  Outcome outcome;
  outcome.out = drain(outPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.err = lum::test::readFile(errPath);
  return outcome;
}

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
