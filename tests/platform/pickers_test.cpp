/*
 * Drives the open_panel and save_panel commands from JSON parameters to JSON answer, with a fake
 * in place of the real dialogs. A call goes through the dispatcher to the fake, which records the
 * options it was given and returns a canned answer. The tests then compare the recorded options,
 * the JSON that came back and the folders the shared session roots now allow. The last test
 * registers the pickers without a fake and expects errors when there is no display.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "command_dispatcher.h"
#include "json.h"
#include "lum_host.h"
#include "pickers.h"
#include "pickers/file_dialogs.h"
#include "session_roots.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

// Records what the pickers asked for and answers as told.
class FakeDialogs final : public FileDialogs {
 public:
  // An unset openAnswer stands for a dismissed dialog, so a test that sets nothing exercises the
  // cancel path.
  std::optional<std::vector<std::string>> Open(const OpenDialogOptions& options) override {
    opened.push_back(options);
    return openAnswer;
  }
  std::optional<std::string> Save(const SaveDialogOptions& options) override {
    saved.push_back(options);
    return saveAnswer;
  }

  std::vector<OpenDialogOptions> opened;
  std::vector<SaveDialogOptions> saved;
  std::optional<std::vector<std::string>> openAnswer;
  std::optional<std::string> saveAnswer;
};

class PickersTest : public ::testing::Test {
 protected:
  PickersTest() { RegisterPickers(dispatcher_, roots_, dialogs_); }

  Json call(std::string_view method, std::string_view params) {
    return Json::parse(dispatcher_.Dispatch(method, params), nullptr);
  }

  // dispatcher_ is declared last and so destroyed first, before the dialogs and roots that its
  // handlers were registered with.
  test::TempDir dir_;
  FakeDialogs dialogs_;
  SessionRoots roots_;
  CommandDispatcher dispatcher_;
};

TEST_F(PickersTest, OpenPanelParameters) {
  // Values of the wrong type or spelling fall back to the defaults instead of failing the call:
  // "Directory" and 1 leave both flags false. Extensions of several filters merge in first-seen
  // order without repeats, so jpg, png and png, cr2 give jpg, png, cr2.
  struct Case {
    const char* params;
    bool directories;
    bool multiple;
    std::string folder;
    std::vector<std::string> extensions;
  } cases[] = {
      {"{}", false, false, "", {}},
      {R"({"mode":"directory","multiple":true})", true, true, "", {}},
      {R"({"mode":"Directory","multiple":1})", false, false, "", {}},
      {R"({"mode":5,"multiple":"true","defaultPath":"/tmp"})", false, false, "/tmp", {}},
      {R"({"filters":[{"extensions":["jpg","png"]},{"extensions":["png","cr2"]}]})", false, false, "",
       {"jpg", "png", "cr2"}},
      {R"({"filters":[{"name":"x"},{"extensions":["",3,null]},7]})", false, false, "", {}},
      {R"({"filters":{"extensions":["jpg"]}})", false, false, "", {}},
  };
  for (const Case& c : cases) {
    dialogs_.opened.clear();
    EXPECT_EQ(call("open_panel", c.params).dump(), "[]") << c.params;
    ASSERT_EQ(dialogs_.opened.size(), 1u) << c.params;
    const OpenDialogOptions& options = dialogs_.opened[0];
    EXPECT_EQ(options.directories, c.directories) << c.params;
    EXPECT_EQ(options.multiple, c.multiple) << c.params;
    EXPECT_EQ(options.folder, c.folder) << c.params;
    EXPECT_EQ(options.extensions, c.extensions) << c.params;
  }
  // Dismissed dialogs grant nothing, not even the /tmp passed as defaultPath.
  EXPECT_TRUE(roots_.Snapshot().empty());
}

TEST_F(PickersTest, ConfirmedOpenAnswersPathsAndGrantsTheirFolders) {
  const fs::path photo = dir_.writeFile("shoot/a.jpg", "x");
  const fs::path folder = dir_.makeDir("other");
  // The empty path in the middle must vanish from the answer without disturbing the order of the
  // others.
  dialogs_.openAnswer = std::vector<std::string>{photo.string(), "", folder.string()};
  const Json answer = call("open_panel", R"({"multiple":true})");
  EXPECT_EQ(answer.dump(), Json(Json::Array{photo.string(), folder.string()}).dump());
  // b.jpg and c.jpg are never created: access goes by folder. A picked file opens its parent and a
  // picked folder opens itself, while d.jpg lies one level above both and stays refused.
  EXPECT_TRUE(roots_.Allows((dir_.path() / "shoot/b.jpg").string()));
  EXPECT_TRUE(roots_.Allows((folder / "c.jpg").string()));
  EXPECT_FALSE(roots_.Allows((dir_.path() / "d.jpg").string()));
}

TEST_F(PickersTest, SavePanelSplitsTheDefaultName) {
  // The text is split at its last slash. A path that ends in a slash has no name after it, so it
  // stays whole as the name and the folder stays empty.
  struct Case {
    const char* params;
    std::string folder;
    std::string name;
  } cases[] = {
      {R"({"defaultName":"selection.txt"})", "", "selection.txt"},
      {R"({"defaultName":"/Users/u/Desktop/selection.txt"})", "/Users/u/Desktop", "selection.txt"},
      {R"({"defaultName":"/Users/u/Desktop/"})", "", "/Users/u/Desktop/"},
      {R"({"defaultName":42})", "", ""},
  };
  for (const Case& c : cases) {
    dialogs_.saved.clear();
    EXPECT_TRUE(call("save_panel", c.params).isNull()) << c.params;
    ASSERT_EQ(dialogs_.saved.size(), 1u);
    EXPECT_EQ(dialogs_.saved[0].folder, c.folder) << c.params;
    EXPECT_EQ(dialogs_.saved[0].name, c.name) << c.params;
  }
  EXPECT_TRUE(roots_.Snapshot().empty());
}

TEST_F(PickersTest, ConfirmedSaveGrantsTheTargetFolder) {
  const fs::path desktop = dir_.makeDir("Desktop");
  dialogs_.saveAnswer = (desktop / "selection.txt").string();
  EXPECT_EQ(call("save_panel", R"({"filters":[{"extensions":["txt"]}]})").asString(),
            (desktop / "selection.txt").string());
  EXPECT_EQ(dialogs_.saved[0].extensions, std::vector<std::string>{"txt"});
  EXPECT_TRUE(roots_.Allows((desktop / "other.jpg").string()));
  EXPECT_FALSE(fs::exists(desktop / "selection.txt"));

  // An empty path from the dialog counts as no choice and answers null, as a dismissed one does.
  dialogs_.saveAnswer = "";
  EXPECT_TRUE(call("save_panel", "{}").isNull());
}

TEST_F(PickersTest, RememberRoot) {
  // A bare file name has no folder part, so there is nothing to remember.
  RememberRoot(roots_, "file-without-folder.jpg", false);
  EXPECT_TRUE(roots_.Snapshot().empty());
  RememberRoot(roots_, dir_.path().string(), true);
  EXPECT_EQ(roots_.Snapshot().size(), 1u);
}

// lum-host has no display: the dialogs fail with a message, never crash.
TEST(DesktopPickers, WithoutADisplayTheCallFails) {
  // Both variables are cleared, because either one could lead the dialogs to a display on the
  // machine running the test.
  const test::ScopedEnv display("DISPLAY", std::nullopt);
  const test::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  SessionRoots roots;
  CommandDispatcher dispatcher;
  RegisterPickers(dispatcher, roots);
  EXPECT_EQ(dispatcher.Dispatch("open_panel", "{}"),
            R"({"error":{"code":"HANDLER_ERROR","message":"无法打开文件对话框：没有可用的图形显示"}})");
  EXPECT_EQ(dispatcher.Dispatch("save_panel", "{}"),
            R"({"error":{"code":"HANDLER_ERROR","message":"无法打开文件对话框：没有可用的图形显示"}})");
  // The shell's own save dialog, through the C interface.
  char* reason = nullptr;
  EXPECT_EQ(lum_save_dialog("保存", "a.png", "png", &reason), 0);
  ASSERT_NE(reason, nullptr);
  EXPECT_STREQ(reason, "无法打开文件对话框：没有可用的图形显示");
  // The message belongs to the caller, which gives it back through lum_host_free.
  lum_host_free(reason);
}

}  // namespace
}  // namespace lum::mac
