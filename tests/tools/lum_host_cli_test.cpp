/*
 * Runs the lum-host binary once per check and compares its exit status and output. Across the
 * tests, status 0 goes with an answer, 1 with a request that failed and 2 with wrong usage. Errors
 * of a call are JSON on standard output, while usage help goes to standard error. The file tests
 * build a small tree with a root folder and something beside it, then see which paths are let
 * through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dng_writer.h"
#include "json.h"
#include "numbered_jpeg.h"
#include "program_run.h"
#include "temp_dir.h"

namespace {

using Outcome = lum::test::ProgramOutcome;

Outcome run(const std::vector<std::string>& args) { return lum::test::runProgram(LUM_HOST_BINARY, args); }

class LumHostCli : public ::testing::Test {
 protected:
  // Set before a test body runs, so the child processes inherit the temporary HOME.
  lum::test::TempHome home_;
};

TEST_F(LumHostCli, CallPrintsTheAnswerAndExitsByItsKind) {
  // The position in the second message counts from 0: in [1,] the character at 3 is the closing
  // bracket, found where a value had to follow the comma. The last two cases keep apart a name
  // that is not registered and one that is registered but has no handler.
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
  // The lists cover no command, missing or surplus arguments, an unknown command, an option
  // without its value and an option with no command after it.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"call"}, {"call", "a", "{}", "extra"}, {"frobnicate"}, {"--root"}, {"methods", "x"},
           {"--base-dir", "/tmp"}, {"signals"}, {"signals", "a", "b"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("usage: lum-host"), std::string::npos);
  }
}

// Three numbered frames (flat but for their digit: too little shape to
// group them) and a file that is no JPEG.
TEST_F(LumHostCli, SignalsOfAFolderOfJpegs) {
  lum::test::TempDir dir;
  const std::string frame = lum::samples::numberedJpeg(1, 320, 200);
  dir.writeFile("a.jpg", frame);
  // The same bytes as a.jpg, so the two dhash values must be equal; the names also try an
  // upper-case and a longer extension.
  dir.writeFile("b.JPG", frame);
  dir.writeFile("c.jpeg", lum::samples::numberedJpeg(7, 320, 200));
  dir.writeFile("d.jpg", "not a photo");
  const Outcome outcome = run({"signals", dir.path().string()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // The unreadable file is reported and left out, but does not fail the run: three photos remain
  // of four files.
  EXPECT_NE(outcome.err.find("not a readable JPEG"), std::string::npos) << outcome.err;
  const lum::Json signals = lum::Json::parse(outcome.out, nullptr);
  ASSERT_EQ(signals["photos"].size(), 3u) << outcome.out;
  EXPECT_EQ(signals["photos"].at(0)["photoId"].asString(), "a.jpg");
  EXPECT_EQ(signals["photos"].at(1)["dhash"].asString(), signals["photos"].at(0)["dhash"].asString());
  EXPECT_EQ(signals["groups"].dump(), "[]");
  // A missing folder is a failed request (1), not wrong usage (2).
  EXPECT_EQ(run({"signals", (dir.path() / "none").string()}).status, 1);
}

TEST_F(LumHostCli, MethodsListsTheTableWithLanesAndParams) {
  const Outcome outcome = run({"methods"});
  EXPECT_EQ(outcome.status, 0);
  // One line per method, so 33 is the size of the table and has to change whenever a method is
  // added or removed.
  EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 33);
  // A line holds the name, the lane and then the parameters, if there are any. The other two
  // searches include the line feeds on both sides, so a line with more or fewer words does not
  // match.
  EXPECT_EQ(outcome.out.rfind("list_directory io path\n", 0), 0u);
  EXPECT_NE(outcome.out.find("\nopen_panel main\n"), std::string::npos);
  EXPECT_NE(outcome.out.find("\nexport_selected_photos io items targetDir photoServerUrl photoServerToken\n"),
            std::string::npos);
}

TEST_F(LumHostCli, DirsFollowHomeAndConfig) {
  const std::string support = (home_.path() / "Library/Application Support/栗汐选片").string();
  // dirs follows HOME as long as no base directory is given.
  EXPECT_EQ(run({"dirs"}).out, "cache: " + support + "/photo-cache\nlogs: " + support + "/logs\n");

  lum::test::TempDir base;
  base.writeFile("config.json", R"({"cacheDir":"/srv/cache"})");
  // The setting moves the cache alone; the logs stay under the home directory.
  EXPECT_EQ(run({"--base-dir", base.path().string(), "dirs"}).out,
            "cache: /srv/cache\nlogs: " + support + "/logs\n");
}

TEST_F(LumHostCli, FileMethodsHonourTheRootsGiven) {
  lum::test::TempDir dir;
  // The root is a subfolder so that secret.txt can lie right beside it, out of bounds but within
  // reach of `..` and of the symbolic link.
  const std::string root = dir.makeDir("root").string();
  const std::string secret = dir.writeFile("secret.txt", "s").string();
  dir.writeFile("root/a.txt", "a");
  dir.makeDir("root/sub");
  std::filesystem::create_symlink(secret, root + "/escape");
  lum::samples::writeDng(root + "/photo.dng", {});
  const auto path = [](const std::string& value) { return R"({"path":")" + value + R"("})"; };
  const auto refused = [](const std::string& value) {
    return R"({"error":{"code":"HANDLER_ERROR","message":"拒绝读取白名单外的文件：)" + value + R"("}})";
  };
  // The cases share one folder and depend on their order: a.txt is read, later deleted, and the
  // last read must then fail. Paths are judged by where they lead, so sub/../a.txt passes while
  // /../secret.txt and the link are refused, and the refusal quotes the path as it was given.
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
  // /9j/ is Base64 for FF D8 FF, the first bytes of a JPEG, so the preview is an image and not the
  // DNG itself.
  EXPECT_EQ(preview.out.rfind(R"("data:image/jpeg;base64,/9j/)", 0), 0u) << preview.out;
  // The same file without --root is refused, which shows that the permission came from that
  // option.
  EXPECT_EQ(run({"call", "read_raw_preview_data_url", path(root + "/photo.dng")}).out,
            R"({"error":{"code":"HANDLER_ERROR","message":"RAW_PREVIEW_UNAVAILABLE: 拒绝读取白名单外的文件 ')" + root +
                R"(/photo.dng'"}})" + "\n");
}

TEST_F(LumHostCli, PathsTheSystemCannotTakeWhole) {
  lum::test::TempDir dir;
  const std::string root = dir.makeDir("root").string();
  const std::string outside = dir.makeDir("outside").string();
  const std::string kept = dir.writeFile("root/a.txt", "a").string();
  // The byte FF never occurs in UTF-8, so this name cannot be given in JSON text; the listing in
  // the last case leaves it out and shows b.jpg alone.
  dir.writeFile("outside/bad\xFF.jpg");
  dir.writeFile("outside/b.jpg");
  // Cut at the NUL, the first path would be a.txt itself and the second the outside folder, which
  // the third case lists without trouble. Both must fail instead.
  const struct {
    std::string method, params;
    int status;
    std::string out;
  } cases[] = {
      // An exception's message ends at the NUL.
      {"delete_photo_files", R"({"paths":[")" + kept + R"(\u0000zzz"]})", 1,
       R"({"error":{"code":"HANDLER_ERROR","message":"拒绝删除白名单外的文件：)" + kept + R"("}})"},
      {"list_directory", R"({"path":")" + outside + R"(\u0000/../root"})", 1,
       R"({"error":{"code":"HANDLER_ERROR","message":"无法访问目录 ')" + outside + R"("}})"},
      {"list_directory", R"({"path":")" + outside + R"("})", 0,
       R"([{"name":"b.jpg","path":")" + outside + R"(/b.jpg","is_dir":false,"size":0}])"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run({"--root", root, "call", c.method, c.params});
    EXPECT_EQ(outcome.status, c.status) << c.params;
    EXPECT_EQ(outcome.out, c.out + "\n") << c.params;
  }
  // The refusal alone would not prove that the file is still there, so its content is read back.
  EXPECT_EQ(lum::test::readFile(kept), "a");
}

}  // namespace
