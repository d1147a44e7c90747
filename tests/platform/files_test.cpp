/*
 * Drives the file commands through a command dispatcher, sending JSON parameters in and checking
 * both the JSON that comes back and what is left on disk. A fresh temporary directory holds each
 * test's files, and its "root" subfolder is the one registered root, so anything beside it counts
 * as outside. Reading and deleting are confined to that root, while listing works on folders
 * beside it. Failures come back as an answer with a message under "error", which the tests compare
 * word for word, system text included. Handlers must be registered before the first dispatch, so
 * the fixture's constructor does it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_dispatcher.h"
#include "common/base64.h"
#include "common/opener.h"
#include "files/directory_listing.h"
#include "fake_opener.h"
#include "files.h"
#include "json.h"
#include "session_roots.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    root_ = dir_.makeDir("root");
    roots_.Add(root_.string());
    RegisterFiles(dispatcher_, roots_);
  }

  // The answer is parsed back from text, so the tests see what a caller would receive, not the
  // handler's own objects. Raw bytes in a path survive the dump because invalid UTF-8 is kept.
  Json call(const std::string& method, const Json& params) const {
    // Paths in any bytes reach the handler, as through the C interface.
    return Json::parse(dispatcher_.Dispatch(method, params.dump(0, InvalidUtf8::Keep)), nullptr);
  }
  Json callPath(const std::string& method, const fs::path& path) const {
    Json params = Json::object();
    params.set("path", Json(path.string()));
    return call(method, params);
  }
  Json deletePaths(Json::Array paths) const {
    Json params = Json::object();
    params.set("paths", Json(std::move(paths)));
    return call("delete_photo_files", params);
  }
  static std::string errorOf(const Json& answer) { return answer.path("error.message").asString(); }

  // Declaration order matters: members are destroyed in reverse, so the dispatcher with its
  // handlers goes first, then the roots, and the directory last.
  test::TempDir dir_;
  fs::path root_;
  SessionRoots roots_;
  CommandDispatcher dispatcher_;
};

TEST_F(FilesTest, ListDirectorySortsFoldersFirstThenNamesIgnoringAsciiCase) {
  const fs::path folder = dir_.makeDir("list");
  dir_.writeFile("list/b.jpg", "bb");
  dir_.writeFile("list/A.jpg", "a");
  dir_.writeFile("list/.DS_Store", "xyz");
  dir_.writeFile("list/a.jpg.txt");
  dir_.makeDir("list/z");
  dir_.makeDir("list/Y");
  // The targets are relative, so they resolve against the folder holding the link: "z" means
  // list/z.
  fs::create_symlink("z", folder / "link-to-dir");
  fs::create_symlink("b.jpg", folder / "link-to-file");
  fs::create_symlink("nowhere", folder / "dangling");
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);

  // The trailing slash must not show up doubled in the entries' paths, which are compared with a
  // plain join below.
  const Json answer = callPath("list_directory", folder.string() + "/");
  // Links are classed by their target, so link-to-dir sorts among the folders and link-to-file has
  // the 2 bytes of b.jpg. Plain byte order would put "Y" before "link-to-dir"; ignoring case puts
  // l before y. Folders, the fifo and the dangling link have a null size, which differs from the 0
  // of an empty file.
  const struct {
    const char* name;
    bool isDir;
    Json size;
  } expected[] = {
      {"link-to-dir", true, Json()}, {"Y", true, Json()},      {"z", true, Json()},
      {".DS_Store", false, Json(3)}, {"A.jpg", false, Json(1)}, {"a.jpg.txt", false, Json(0)},
      {"b.jpg", false, Json(2)},     {"dangling", false, Json()}, {"fifo", false, Json()},
      {"link-to-file", false, Json(2)},
  };
  ASSERT_EQ(answer.size(), std::size(expected)) << answer.dump();
  for (std::size_t i = 0; i < answer.size(); ++i) {
    const Json& entry = answer.at(i);
    EXPECT_EQ(entry["name"].asString(), expected[i].name) << i;
    EXPECT_EQ(entry["path"].asString(), (folder / expected[i].name).string()) << i;
    EXPECT_EQ(entry["is_dir"].asBool(), expected[i].isDir) << expected[i].name;
    EXPECT_EQ(entry["size"].dump(), expected[i].size.dump()) << expected[i].name;
    EXPECT_EQ(entry.members().front().first, "name");
    EXPECT_EQ(entry.members().back().first, "size");
  }
}

TEST_F(FilesTest, ListDirectoryLeavesOutNamesThatAreNotUtf8) {
  const fs::path folder = dir_.makeDir("mixed");
  dir_.writeFile("mixed/bad\xFF.jpg");
  // The first two bytes of a three-byte sequence, cut short before the dot, are as invalid as the
  // lone 0xFF above.
  dir_.writeFile("mixed/\xE7\x85.jpg");
  dir_.writeFile("mixed/照片.jpg", "z");
  // Comparing raw text also pins the key order and shows that non-ASCII names are written
  // unescaped.
  const std::string answer = dispatcher_.Dispatch("list_directory", R"({"path":")" + folder.string() + R"("})");
  EXPECT_EQ(answer, R"([{"name":"照片.jpg","path":")" + (folder / "照片.jpg").string() +
                        R"(","is_dir":false,"size":1}])");
}

TEST_F(FilesTest, ListDirectoryOfALargeFolderSizesEveryEntry) {
  constexpr int kFiles = 2600;  // enough for the stats to be shared out
  const fs::path folder = dir_.makeDir("large");
  // Starting at 10000 keeps all names five digits long, so text order equals numeric order. Sizes
  // cycle through 0 to 6, so a size attached to a neighbouring entry would be noticed.
  for (int i = 0; i < kFiles; ++i) dir_.writeFile("large/" + std::to_string(10000 + i), std::string(i % 7, 'x'));
  const Json answer = callPath("list_directory", folder);
  ASSERT_EQ(answer.size(), static_cast<std::size_t>(kFiles));
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(answer.at(i)["name"].asString(), std::to_string(10000 + i));
    // The fallback of -1 keeps a missing size from passing as an empty file.
    EXPECT_EQ(answer.at(i)["size"].asInt(-1), i % 7) << i;
  }
}

TEST_F(FilesTest, ListDirectoryErrorsCarryTheSystemText) {
  const fs::path file = dir_.writeFile("plain.txt");
  EXPECT_EQ(errorOf(callPath("list_directory", dir_.path() / "missing")),
            "无法访问目录 '" + (dir_.path() / "missing").string() + "'：No such file or directory");
  EXPECT_EQ(errorOf(callPath("list_directory", file)), "无法访问目录 '" + file.string() + "'：Not a directory");
}

TEST_F(FilesTest, ReadFileBase64ReadsWholeFilesInsideRootsOnly) {
  dir_.writeFile("root/empty");
  dir_.writeFile("root/a", "a");
  // The length is 3145730, two more than a multiple of 3, so the encoding ends in one "=". If a
  // file is encoded in pieces, each piece but the last must be a multiple of 3 bytes, or padding
  // would land in the middle.
  std::string large(3 * 512 * 1024 * 2 + 2, '\0');
  // i * 131 alone repeats every 256 bytes; adding i >> 9 shifts the pattern every 512, so swapped
  // or repeated blocks change the result.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 + (i >> 9));
  dir_.writeFile("root/large", large);
  const fs::path outside = dir_.writeFile("outside.txt", "secret");
  fs::create_symlink(outside, root_ / "escape");
  // The target does not exist, yet the answer must be the refusal, not "No such file", which is
  // kept for paths inside the root such as "gone" below.
  fs::create_symlink(dir_.path() / "later.txt", root_ / "dangling-escape");

  // The fallback "?" tells a real empty string from an answer that is no string at all.
  EXPECT_EQ(callPath("read_file_base64", root_ / "empty").asString("?"), "");
  EXPECT_EQ(callPath("read_file_base64", root_ / "a").asString(), "YQ==");
  EXPECT_EQ(callPath("read_file_base64", root_ / "large").asString(), EncodeBase64(large));

  for (const fs::path& refused :
       {outside, root_ / "escape", root_ / "dangling-escape", root_ / "../outside.txt", fs::path("a")}) {
    EXPECT_EQ(errorOf(callPath("read_file_base64", refused)), "拒绝读取白名单外的文件：" + refused.string());
  }
  EXPECT_EQ(errorOf(callPath("read_file_base64", root_)), "无法读取文件 '" + root_.string() + "'：Is a directory");
  EXPECT_EQ(errorOf(callPath("read_file_base64", root_ / "gone")),
            "无法读取文件 '" + (root_ / "gone").string() + "'：No such file or directory");
}

TEST_F(FilesTest, ConvertFileSrcEncodesEverythingButLettersAndDigits) {
  // Escaping works on bytes, with uppercase hex: 照 is E7 85 A7 and becomes %E7%85%A7. Even "-_.~",
  // which URLs normally leave bare, are escaped. The paths need not exist or lie in a root.
  const struct {
    std::string path;
    std::string url;
  } cases[] = {
      {"/a", "lum://local/%2Fa"},
      {"/Users/a/b c.jpg", "lum://local/%2FUsers%2Fa%2Fb%20c%2Ejpg"},
      {"-_.~!%", "lum://local/%2D%5F%2E%7E%21%25"},
      {"/照片", "lum://local/%2F%E7%85%A7%E7%89%87"},
      {"rel/Z9", "lum://local/rel%2FZ9"},
  };
  for (const auto& c : cases) EXPECT_EQ(callPath("convert_file_src", c.path).asString(), c.url) << c.path;
}

TEST_F(FilesTest, DeletePhotoFilesRemovesAllowedFilesAndStopsAtTheFirstRefusal) {
  const fs::path kept = dir_.writeFile("root/kept.jpg");
  const fs::path first = dir_.writeFile("root/first.jpg");
  const fs::path second = dir_.writeFile("root/second.jpg");
  const fs::path outside = dir_.writeFile("outside.jpg");
  fs::create_symlink(first, root_ / "link.jpg");
  fs::create_symlink("nowhere", root_ / "dangling.jpg");

  // Deleting a link removes the link and not its target. Missing files, non-strings, empty strings
  // and links to nothing are passed over without an error.
  EXPECT_TRUE(deletePaths({Json((root_ / "link.jpg").string()), Json((root_ / "missing.jpg").string()), Json(5),
                           Json(""), Json((root_ / "dangling.jpg").string())})
                  .isNull());
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "link.jpg")));
  EXPECT_TRUE(fs::exists(first));
  // is_symlink looks at the link itself; exists would follow it and say false whether or not the
  // link remained.
  EXPECT_TRUE(fs::is_symlink(root_ / "dangling.jpg"));

  // Paths are handled in order with no rollback: first is already gone when outside is refused,
  // and second is never reached.
  EXPECT_EQ(errorOf(deletePaths({Json(first.string()), Json(outside.string()), Json(second.string())})),
            "拒绝删除白名单外的文件：" + outside.string());
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(errorOf(deletePaths({Json("kept.jpg")})), "拒绝删除白名单外的文件：kept.jpg");
  EXPECT_TRUE(fs::exists(kept));

  Json notAnArray = Json::object();
  // A bare string in place of the array deletes nothing and still answers null.
  notAnArray.set("paths", Json(second.string()));
  EXPECT_TRUE(call("delete_photo_files", notAnArray).isNull());
  EXPECT_TRUE(fs::exists(second));
}

TEST_F(FilesTest, DeletePhotoFilesReportsOnlyTheLastFailedRemoval) {
  const fs::path full1 = dir_.makeDir("root/full1");
  const fs::path full2 = dir_.makeDir("root/full2");
  dir_.writeFile("root/full1/x");
  dir_.writeFile("root/full2/x");
  const fs::path emptyDir = dir_.makeDir("root/empty");
  const fs::path file = dir_.writeFile("root/file.jpg");

  // Unlike a refusal, a failed removal does not end the loop: full1 fails, file goes, full2 fails
  // and replaces the earlier error, and the empty folder is still removed.
  EXPECT_EQ(errorOf(deletePaths({Json(full1.string()), Json(file.string()), Json(full2.string()),
                                 Json(emptyDir.string())})),
            "删除文件 '" + full2.string() + "' 失败：Directory not empty");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(emptyDir));
  EXPECT_TRUE(fs::exists(full1 / "x"));
}

TEST_F(FilesTest, OpenDirectoryStartsTheOpenerOrSaysWhyNot) {
  {
    test::FakeOpener opener;
    EXPECT_TRUE(callPath("open_directory", root_).isNull());
    EXPECT_EQ(opener.awaitArguments(), std::vector<std::string>{root_.string()});
  }
  EXPECT_EQ(errorOf(callPath("open_directory", "/tmp/bad\xFF")), "路径不是合法 UTF-8：/tmp/bad\uFFFD");
  // With PATH pointing at an empty folder the opener program cannot be found, so the "No such
  // file" here concerns the program, as root_ does exist.
  test::TempDir emptyDir;
  const test::ScopedEnv path("PATH", emptyDir.path().string());
  EXPECT_EQ(errorOf(callPath("open_directory", root_)),
            "打开目录失败 '" + root_.string() + "'：No such file or directory");
}

TEST_F(FilesTest, PathsHoldingNulAreRefusedAsEachMethodRefusesAPath) {
  const fs::path kept = dir_.writeFile("root/a.txt", "a");
  const fs::path outside = dir_.makeDir("outside");
  // The s suffix keeps the NUL and what follows. Cut at the NUL, this path would name the allowed
  // file a.txt, which could then be read or deleted.
  const std::string nulFile = kept.string() + "\0zzz"s;
  // Cut at the NUL this names the existing folder outside; with ".." resolved as text it names the
  // root instead. The two readings disagree, so neither may be used.
  const std::string nulDir = outside.string() + "\0/../root"s;
  const test::FakeOpener opener;  // nothing is opened on the machine, whatever happens
  const struct {
    std::string method, path, error;
  } cases[] = {
      {"list_directory", nulDir, "无法访问目录 '" + nulDir + "'：Invalid argument"},
      {"read_file_base64", nulFile, "拒绝读取白名单外的文件：" + nulFile},
      {"delete_photo_files", nulFile, "拒绝删除白名单外的文件：" + nulFile},
      {"open_directory", nulDir, "打开目录失败 '" + nulDir + "'：Invalid argument"},
  };
  for (const auto& c : cases) {
    Json params = Json::object();
    params.set("path", Json(c.path));
    // Both keys are set so that one loop serves the single-path methods and the deleting one.
    params.set("paths", Json(Json::Array{Json(c.path)}));
    // An exception's message ends at the first NUL.
    EXPECT_EQ(errorOf(call(c.method, params)), c.error.substr(0, c.error.find('\0'))) << c.method;
  }
  EXPECT_EQ(test::readFile(kept), "a");
  std::vector<DirectoryEntry> entries;
  std::string error;
  // Called directly, the functions show the reason that the dispatcher's message loses after the
  // NUL.
  EXPECT_FALSE(ListDirectory(nulDir, &entries, &error));
  EXPECT_EQ(error, "Invalid argument");
  EXPECT_FALSE(OpenInFileManager(nulDir, &error));
  EXPECT_EQ(error, "Invalid argument");
}

TEST_F(FilesTest, SinglePathMethodsRequireANonEmptyStringPath) {
  for (const char* method : {"list_directory", "read_file_base64", "convert_file_src", "open_directory"}) {
    // A number or a boolean is treated like an empty path and gets the same message, not a type
    // error.
    for (const Json& path : {Json(""), Json(3), Json(true)}) {
      Json params = Json::object();
      params.set("path", path);
      EXPECT_EQ(errorOf(call(method, params)), "路径不能为空") << method << " " << path.dump();
    }
  }
}

}  // namespace
}  // namespace lum::mac
