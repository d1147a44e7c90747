#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lum::mac {

// A rectangle in the desktop's coordinates (GdkRectangle without GDK).
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The main window as it was left: its size and place while neither
// maximised nor fullscreen (what it returns to), and those two states.
// Wayland tells no application where its window is: there `position` is
// absent and the compositor places the window.
struct WindowState {
  int width = 0;
  int height = 0;
  std::optional<std::pair<int, int>> position;
  bool maximized = false;
  bool fullscreen = false;

  bool operator==(const WindowState&) const = default;
};

// "window-state.json" in the application support directory.
std::filesystem::path windowStatePath();

// The compact JSON form: {"width","height",["x","y",]"maximized","fullscreen"}.
std::string windowStateJson(const WindowState& state);
// The state `text` holds, or nullopt for anything damaged: not a JSON
// object, a size that is missing, not a whole positive number or
// implausibly large, half a position.
std::optional<WindowState> parseWindowState(std::string_view text);

// The state saved at `file`; nullopt when it is missing, unreadable or
// damaged. Any thread.
std::optional<WindowState> readWindowState(const std::filesystem::path& file);
// Writes `state` as the whole of `file` (a reader never sees half of it),
// creating its folder. False on failure. Any thread.
bool writeWindowState(const std::filesystem::path& file, const WindowState& state);

// `saved` moved and shrunk to lie inside the work area (the monitor
// without its panels) it overlaps most, or inside the first of
// `workAreas` when it overlaps none (a monitor since unplugged), never
// smaller than the minimum size. Without a position only the size is fitted,
// to the first work area. No work areas: `saved` as it is.
WindowState placeOnScreen(WindowState saved, std::span<const ScreenRect> workAreas,
                          int minimumWidth, int minimumHeight);

}  // namespace lum::mac
