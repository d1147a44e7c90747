#pragma once

#include <string>

namespace lum::mac {

// Shows `path` in the desktop's default application (a folder in the file
// manager) by starting `xdg-open`, found on PATH, with the path as its only
// argument: no shell, not waited for, its exit collected in the background so
// that it leaves no zombie. A relative path starting with "-" is passed as
// "./-…" so that the opener cannot take it for an option. Fails when the
// program cannot be started, with the system's text in `error` (when not
// null), and for a path holding NUL (which an argument cannot carry) with
// that of EINVAL. Any thread.
bool OpenInFileManager(const std::string& path, std::string* error);

}  // namespace lum::mac
