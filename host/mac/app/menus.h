#pragma once

#include <span>
#include <string_view>

namespace lum::mac {

// One entry of a menu; an empty title is a separator. `action` is the GIO
// action name ("app." or "win." prefix); `accelerator` in GTK notation,
// with Ctrl (<Primary>) where the original design uses Command.
struct MenuItem {
  std::string_view title;
  std::string_view action;
  std::string_view accelerator;
};

struct Menu {
  std::string_view title;
  std::span<const MenuItem> items;
};

// The menu bar: the application menu, "编辑" and "显示".
std::span<const Menu> mainMenu();

// True for a context-menu entry that would reload the page: the engine's
// reload action, or a title containing "重新加载", "重新载入" or (in any
// case) "reload".
bool isReloadMenuEntry(bool isReloadAction, std::string_view title);

}  // namespace lum::mac
