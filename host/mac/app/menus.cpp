/*
 * Holds the menu bar as constant tables and recognises reload entries in a context menu. The spans
 * returned by mainMenu point into static storage, so they stay valid for the whole run.
 */
#include "menus.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace lum::mac {
namespace {

// Value-initialised, so its title is empty, which is what marks a separator.
constexpr MenuItem kSeparator{};

constexpr MenuItem kAppItems[] = {
    {"关于栗汐选片", "app.about", ""},
    {"检查更新…", "app.check-for-updates", ""},
    kSeparator,
    {"隐藏栗汐选片", "app.hide", "<Primary>h"},
    kSeparator,
    {"退出栗汐选片", "app.quit", "<Primary>q"},
};

constexpr MenuItem kEditItems[] = {
    {"撤销", "app.undo", "<Primary>z"},
    {"重做", "app.redo", "<Primary><Shift>z"},
    kSeparator,
    {"剪切", "app.cut", "<Primary>x"},
    {"拷贝", "app.copy", "<Primary>c"},
    {"粘贴", "app.paste", "<Primary>v"},
    {"全选", "app.select-all", "<Primary>a"},
};

constexpr MenuItem kViewItems[] = {
    {"重新载入", "app.reload", "<Primary>r"},
    {"全屏", "app.fullscreen", "F11"},
};

constexpr Menu kMenus[] = {
    {"栗汐选片", kAppItems},
    {"编辑", kEditItems},
    {"显示", kViewItems},
};

}  // namespace

std::span<const Menu> mainMenu() { return kMenus; }

bool isReloadMenuEntry(bool isReloadAction, std::string_view title) {
  // The stock action settles it whatever the label says; the title search catches entries that
  // carry another action.
  if (isReloadAction) return true;
  if (title.find("重新加载") != std::string_view::npos) return true;
  if (title.find("重新载入") != std::string_view::npos) return true;
  // Lowercasing a copy makes "Reload Page" match "reload". The unsigned char parameter matters
  // because UTF-8 bytes can be negative as char, which std::tolower does not accept.
  std::string lower(title);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("reload") != std::string::npos;
}

}  // namespace lum::mac
