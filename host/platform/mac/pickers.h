#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lum {
class CommandDispatcher;
class Json;
class SessionRoots;
}  // namespace lum

namespace lum::mac {

class FileDialogs;

// Registers open_panel and save_panel with the desktop's dialogs. Every
// confirmed pick makes the chosen folder, or the folder of the chosen file,
// a session root.
void RegisterPickers(CommandDispatcher& dispatcher, SessionRoots& roots);
// The same with other dialogs (which must outlive the dispatcher).
void RegisterPickers(CommandDispatcher& dispatcher, SessionRoots& roots, FileDialogs& dialogs);

// Every non-empty extension string of every filter's `extensions`, in order,
// without duplicates.
std::vector<std::string> ContentExtensions(const Json& filters);

// Adds `path` (a directory) or its parent folder to the roots.
void RememberRoot(SessionRoots& roots, std::string_view path, bool isDirectory);

}  // namespace lum::mac
