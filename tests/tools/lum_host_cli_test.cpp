#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dng_writer.h"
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

TEST_F(LumHostCli, FileMethodsHonourTheRootsGiven) {
  lum::test::TempDir dir;
  const std::string root = dir.makeDir("root").string();
  const std::string secret = dir.writeFile("secret.txt", "s").string();
  dir.writeFile("root/a.txt", "a");
  dir.makeDir("root/sub");
  std::filesystem::create_symlink(secret, root + "/escape");
  lum::test::writeDng(root + "/photo.dng", {});
  const auto path = [](const std::string& value) { return R"({"path":")" + value + R"("})"; };
  const auto refused = [](const std::string& value) {
    return R"({"error":{"code":"HANDLER_ERROR","message":"拒绝读取白名单外的文件：)" + value + R"("}})";
  };
  const struct {
    std::string method;
    std::string params;
    int status;
    std::string out;
  } cases[] = {
      {"read_file_base64", path(root + "/a.txt"), 0, R"("YQ==")"},
      {"read_file_base64", path(root + "/sub/../a.txt"), 0, R"("YQ==")"},
      {"read_file_base64", path(root + "/../secret.txt"), 1, refused(root + "/../secret.txt")},
      {"read_file_base64", path(root + "/escape"), 1, refused(root + "/escape")},
      {"read_file_base64", path(secret), 1, refused(secret)},
      {"list_directory", path(root + "/sub"), 0, "[]"},
      {"convert_file_src", path("/a"), 0, R"("lum://local/%2Fa")"},
      {"delete_photo_files", R"({"paths":[")" + root + R"(/a.txt"]})", 0, "null"},
      {"read_file_base64", path(root + "/a.txt"), 1,
       R"({"error":{"code":"HANDLER_ERROR","message":"无法读取文件 ')" + root +
           R"(/a.txt'：No such file or directory"}})"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run({"--root", root, "call", c.method, c.params});
    EXPECT_EQ(outcome.status, c.status) << c.method << " " << c.params;
    EXPECT_EQ(outcome.out, c.out + "\n") << c.method << " " << c.params;
  }

  const Outcome preview = run({"--root", root, "call", "read_raw_preview_data_url", path(root + "/photo.dng")});
  EXPECT_EQ(preview.status, 0);
  EXPECT_EQ(preview.out.rfind(R"("data:image/jpeg;base64,/9j/)", 0), 0u) << preview.out;
  EXPECT_EQ(run({"call", "read_raw_preview_data_url", path(root + "/photo.dng")}).out,
            R"({"error":{"code":"HANDLER_ERROR","message":"RAW_PREVIEW_UNAVAILABLE: 拒绝读取白名单外的文件 ')" + root +
                R"(/photo.dng'"}})" + "\n");
}

}  // namespace
