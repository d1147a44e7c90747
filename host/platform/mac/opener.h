#pragma once

#include <string>

namespace lum::mac {

// Shows `path` in the desktop's default application (a folder in the file
// manager) by starting "xdg-open" with the path as its only argument, without
// a shell and without waiting for it; the child is reaped in the background.
// Fails only when the program cannot be started, with the system's text.
bool OpenInFileManager(const std::string& path, std::string* error);

}  // namespace lum::mac
