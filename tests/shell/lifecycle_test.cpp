/*
 * Tests the choices the shell makes around opening its page: which flags select a mode, which
 * address is loaded, how the page is painted, where navigation may lead and what the menus
 * contain. Many tests are tables whose rows pair an input with the expected answer, so a new rule
 * usually means a new row. Tests that need files build them in temporary folders of their own, and
 * the painting test changes the process environment behind a scoped guard. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "launch_options.h"
#include "menus.h"
#include "navigation_policy.h"
#include "page_load.h"
#include "temp_dir.h"
#include "web_painting.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

// Lets the tests pass braced lists. The views refer to string literals, so they stay valid after
// the vector is gone.
LaunchOptions parse(std::vector<std::string_view> arguments) { return parseLaunchOptions(arguments); }

TEST(LaunchOptions, FlagsAnywhereExactMatch) {
  EXPECT_FALSE(parse({}).isCliMode());
  EXPECT_TRUE(parse({"x", "--smoke"}).smoke);
  EXPECT_TRUE(parse({"--smoke"}).isCliMode());
  EXPECT_TRUE(parse({"--check-update", "y"}).isCliMode());
  EXPECT_TRUE(parse({"--crash-test"}).isCliMode());
  // A development run is still an interactive one, so this flag must not switch on the command
  // line mode.
  const LaunchOptions dev = parse({"--dev"});
  EXPECT_TRUE(dev.dev);
  EXPECT_FALSE(dev.isCliMode());
  // Wrong case, an attached value and a single dash are near misses. One call covers all three,
  // because a single match would already make the answer true.
  EXPECT_FALSE(parse({"--SMOKE", "--smoke=1", "-smoke"}).isCliMode());
}

TEST(LaunchOptions, AutomationOnlyWithItsFlagAndOnItsOwn) {
  EXPECT_FALSE(parse({}).automation);
  EXPECT_FALSE(parse({"--dev", "--automation=1", "automation"}).automation);
  const LaunchOptions automated = parse({"--automation"});
  EXPECT_TRUE(automated.automation);
  // A driven run never hands itself over to an interactive instance.
  EXPECT_TRUE(automated.isCliMode());
}

// The value has to be attached with an equals sign: as a separate argument it is ignored and the
// preset stays empty. When the flag is repeated the last one wins, so a then b gives b, and an
// empty value is the same as no flag.
TEST(LaunchOptions, PhotoServerPreset) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string photoServer;
  } cases[] = {
      {{}, ""},
      {{"--photo-server=http://127.0.0.1:40123"}, "http://127.0.0.1:40123"},
      {{"--photo-server=a", "--photo-server=b"}, "b"},
      {{"--photo-server=", "--dev"}, ""},
      {{"--photo-server", "http://x"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.arguments).photoServer, c.photoServer)
        << (c.arguments.empty() ? "(none)" : c.arguments.front());
  }
}

// A non-empty variable decides by itself, with or without the flag. An empty one counts as unset,
// which leaves the default address under --dev and nothing otherwise. A malformed value gives no
// address at all; it does not fall back to the default, even with the flag.
TEST(LaunchOptions, DevPageURL) {
  struct Case {
    const char* env;
    bool dev;
    std::optional<std::string> url;
  } cases[] = {
      {nullptr, false, std::nullopt},
      {nullptr, true, std::string(kDefaultDevURL)},
      {"", true, std::string(kDefaultDevURL)},
      {"", false, std::nullopt},
      {"http://127.0.0.1:3000/x.html", true, "http://127.0.0.1:3000/x.html"},
      {"http://127.0.0.1:3000/x.html", false, "http://127.0.0.1:3000/x.html"},
      {"not a url", true, std::nullopt},
      {"://missing-scheme", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(devPageURL(c.env, c.dev), c.url) << (c.env ? c.env : "(unset)") << " dev=" << c.dev;
  }
  // The table compares against the constant itself and would follow any change to it, so the
  // literal address is pinned here.
  EXPECT_EQ(std::string(kDefaultDevURL), "http://localhost:5173/selection.html");
}

TEST(PageLoad, DevServerThenBundledThenMissing) {
  const test::TempDir dir;
  const fs::path webRoot = dir.makeDir("web");
  // The web folder exists but has no selection.html yet. The order of the steps matters, since the
  // same folder is asked again once the page is there.
  const PageLoad missing = choosePageLoad(std::nullopt, webRoot);
  EXPECT_EQ(missing.source, PageLoad::Source::missing);

  dir.writeFile("web/selection.html", "<html>");
  const PageLoad bundled = choosePageLoad(std::nullopt, webRoot);
  EXPECT_EQ(bundled.source, PageLoad::Source::bundled);
  EXPECT_EQ(bundled.url, "lum://app/");
  EXPECT_EQ(bundled.log, "加载包内页面：lum://app/");

  // The bundled page is still on disk at this point, which shows that a development address takes
  // precedence over it.
  const PageLoad dev = choosePageLoad(std::string("http://localhost:5173/selection.html"), webRoot);
  EXPECT_EQ(dev.source, PageLoad::Source::devServer);
  EXPECT_EQ(dev.log, "加载开发服务器：http://localhost:5173/selection.html");
}

// The preset travels as a single percent-encoded query value, and an empty one adds no query at
// all. Colons and slashes become %3A and %2F, and text outside ASCII is escaped byte by byte in
// UTF-8, so the two characters of the last row turn into six escapes.
TEST(PageLoad, PhotoServerPresetIsOneQueryValue) {
  const test::TempDir dir;
  const fs::path webRoot = dir.makeDir("web");
  dir.writeFile("web/selection.html", "<html>");
  struct Case {
    const char* photoServer;
    const char* url;
  } cases[] = {
      {"", "lum://app/"},
      {"http://127.0.0.1:40123", "lum://app/?photoServer=http%3A%2F%2F127.0.0.1%3A40123"},
      // Nothing in the value can add a parameter or a fragment.
      {"http://h/?a=1&b#c", "lum://app/?photoServer=http%3A%2F%2Fh%2F%3Fa%3D1%26b%23c"},
      {"照片", "lum://app/?photoServer=%E7%85%A7%E7%89%87"},
  };
  for (const Case& c : cases) {
    const PageLoad load = choosePageLoad(std::nullopt, webRoot, c.photoServer);
    EXPECT_EQ(load.url, c.url) << c.photoServer;
    EXPECT_EQ(load.log, std::string("加载包内页面：") + c.url) << c.photoServer;
  }
  // The development server's page is loaded as given.
  EXPECT_EQ(choosePageLoad(std::string("http://localhost:5173/"), webRoot, "http://x").url,
            "http://localhost:5173/");
}

TEST(PageLoad, ResourceFolderBesideTheBinary) {
  const test::TempDir dir;
  // The binary is not created, so the answer rests on its path and on which folders exist. With no
  // share folder yet, it is the folder that would hold the binary.
  EXPECT_EQ(resourceDir(dir.path() / "bin/app"), dir.path() / "bin");
  // Once share/lum-selection exists one level above bin, the same binary path resolves there.
  dir.makeDir("share/lum-selection/web");
  EXPECT_EQ(resourceDir(dir.path() / "bin/app"), dir.path() / "share/lum-selection");
  EXPECT_EQ(webRootIn(dir.path()), dir.path() / "web");
}

TEST(PageLoad, MissingPageNamesWhereItLooked) {
  // The path is placed into HTML text, so its ampersand has to come out as an entity for the page
  // to show the real path.
  const std::string html = bundledPageMissingHtml("/opt/a&b/web/selection.html");
  EXPECT_NE(html.find("<title>栗汐选片</title>"), std::string::npos);
  EXPECT_NE(html.find("包内没有选片版页面"), std::string::npos);
  EXPECT_NE(html.find("/opt/a&amp;b/web/selection.html"), std::string::npos);
  EXPECT_NE(html.find("--dev"), std::string::npos);
  EXPECT_NE(html.find("lang=\"zh-CN\""), std::string::npos);
}

// The nodes are plain files created by the test, so the check cannot insist on real devices. A
// render node directly under dri is enough, and so are the nvidia files with no dri folder
// present. A similar name one folder deeper does not count.
TEST(WebPainting, AGpuIsADeviceNodeThisProcessMayOpen) {
  struct Case {
    std::vector<const char*> files;
    bool gpu;
  } cases[] = {
      {{}, false},
      // A display controller alone draws nothing.
      {{"dri/card0"}, false},
      {{"dri/card0", "dri/renderD128"}, true},
      {{"nvidiactl", "nvidia0"}, true},
      {{"dri/by-path/renderD128-link"}, false},
  };
  for (const Case& c : cases) {
    const test::TempDir dev;
    for (const char* file : c.files) dev.writeFile(file);
    EXPECT_EQ(hasUsableGpu(dev.path()), c.gpu) << (c.files.empty() ? "(none)" : c.files.back());
  }
  // A device folder that does not exist means no GPU; it must not end in an exception.
  EXPECT_FALSE(hasUsableGpu("/nonexistent-device-folder"));
}

// The variable is written only when there is no GPU and it was unset before. An existing value
// stays as it is, including "0" on a machine without a GPU.
TEST(WebPainting, PaintsOnTheCpuWithoutAGpuUnlessTheUserChose) {
  constexpr char kVariable[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  const test::TempDir withoutGpu;
  const test::TempDir withGpu;
  withGpu.writeFile("dri/renderD128");
  struct Case {
    // Rows refer to the two folders above, which therefore have to outlive the table.
    const test::TempDir& dev;
    std::optional<std::string> before;
    std::optional<std::string> after;
  } cases[] = {
      {withoutGpu, std::nullopt, "1"},
      {withoutGpu, "0", "0"},
      {withGpu, std::nullopt, std::nullopt},
      {withGpu, "1", "1"},
  };
  for (const Case& c : cases) {
    // Puts the variable into the row's starting state, because the call below writes to the
    // process environment. The "1" from the first row would otherwise still be set in the third,
    // which expects no value.
    const test::ScopedEnv env(kVariable, c.before);
    chooseWebPainting(c.dev.path());
    const char* value = std::getenv(kVariable);
    // Keeps an unset variable apart from one that is set but empty.
    EXPECT_EQ(value ? std::optional<std::string>(value) : std::nullopt, c.after)
        << c.dev.path() << " " << c.before.value_or("(unset)");
  }
}

TEST(NavigationPolicy, KeepsTheWebViewOnTheApplicationsPages) {
  using Decision = NavigationPolicy::Decision;
  const NavigationPolicy bundled(std::nullopt);
  const NavigationPolicy dev(std::string("http://localhost:5173/selection.html"));
  struct Case {
    const char* url;
    bool gesture;
    Decision bundled;
    Decision dev;
  } cases[] = {
      {"lum://app/", false, Decision::allow, Decision::allow},
      {"lum://app/orders/1", true, Decision::allow, Decision::allow},
      {"about:blank", false, Decision::allow, Decision::allow},
      {"http://localhost:5173/other.html", false, Decision::ignore, Decision::allow},
      {"http://localhost:5174/", true, Decision::openExternally, Decision::openExternally},
      {"https://example.com/", true, Decision::openExternally, Decision::openExternally},
      {"https://example.com/", false, Decision::ignore, Decision::ignore},
      {"mailto:a@example.com", true, Decision::openExternally, Decision::openExternally},
      {"lum://local/%2Fetc%2Fpasswd", true, Decision::ignore, Decision::ignore},
      {"file:///etc/passwd", true, Decision::ignore, Decision::ignore},
      {"javascript:alert(1)", true, Decision::ignore, Decision::ignore},
      {"", true, Decision::ignore, Decision::ignore},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bundled.decide(c.url, c.gesture), c.bundled) << c.url;
    EXPECT_EQ(dev.decide(c.url, c.gesture), c.dev) << c.url;
  }
  EXPECT_TRUE(bundled.isAppPage("lum://app/x"));
  // Being allowed to load is not the same as being an application page: about:blank passes decide
  // but not this test.
  EXPECT_FALSE(bundled.isAppPage("about:blank"));
  EXPECT_FALSE(bundled.isAppPage("lum://local/x"));
  EXPECT_TRUE(dev.isAppPage("http://localhost:5173/"));
  // The host has to match as a whole; one that merely begins with localhost is a stranger.
  EXPECT_FALSE(dev.isAppPage("http://localhost.evil:5173/"));
}

TEST(Menus, MainMenuTable) {
  const auto menus = mainMenu();
  // Stops the test here on a wrong count, since the lines below index into the list.
  ASSERT_EQ(menus.size(), 3u);
  EXPECT_EQ(menus[1].title, "编辑");
  EXPECT_EQ(menus[2].title, "显示");
  std::vector<std::string> rows;
  for (const Menu& menu : menus) {
    for (const MenuItem& item : menu.items) {
      rows.push_back(std::string(item.title) + "|" + std::string(item.action) + "|" +
                     std::string(item.accelerator));
    }
  }
  // Rows read title, action, accelerator, in menu order. A row of "||" is an item with all three
  // empty.
  const std::vector<std::string> expected = {
      "关于栗汐选片|app.about|", "检查更新…|app.check-for-updates|", "||",
      "隐藏栗汐选片|app.hide|<Primary>h", "||", "退出栗汐选片|app.quit|<Primary>q",
      "撤销|app.undo|<Primary>z", "重做|app.redo|<Primary><Shift>z", "||",
      "剪切|app.cut|<Primary>x", "拷贝|app.copy|<Primary>c", "粘贴|app.paste|<Primary>v",
      "全选|app.select-all|<Primary>a", "重新载入|app.reload|<Primary>r",
      "全屏|app.fullscreen|F11",
  };
  EXPECT_EQ(rows, expected);
}

// A true first argument settles the answer whatever the label says. Otherwise the label decides:
// two Chinese wordings count, and so does Reload with its mnemonic underscore and letter case
// ignored.
TEST(Menus, ContextMenuReloadEntries) {
  EXPECT_TRUE(isReloadMenuEntry(true, "Anything"));
  EXPECT_TRUE(isReloadMenuEntry(false, "重新加载"));
  EXPECT_TRUE(isReloadMenuEntry(false, "重新载入页面"));
  EXPECT_TRUE(isReloadMenuEntry(false, "_Reload"));
  EXPECT_TRUE(isReloadMenuEntry(false, "RELOAD"));
  EXPECT_FALSE(isReloadMenuEntry(false, "拷贝"));
  EXPECT_FALSE(isReloadMenuEntry(false, "Back"));
}

}  // namespace
}  // namespace lum::mac
