#pragma once

#include <filesystem>
#include <string_view>

namespace lum {

// Where the application keeps its files. None of these creates anything. The
// home directory is $HOME when set and not empty, else the current directory
// (whose failure propagates as std::filesystem::filesystem_error).
std::filesystem::path appSupportDir();
std::filesystem::path defaultCacheDir();
std::filesystem::path logsDir();
std::filesystem::path defaultConfigPath();

// True when `dir` is now an existing directory, creating missing parents.
// Never throws; a file in the way answers false and is left alone.
bool ensureDir(const std::filesystem::path& dir);

// True when `path` holds a NUL byte. Such a path names no file: the system
// would cut it short at the NUL and act on another path, so every place a
// path enters refuses it.
bool hasNulByte(std::string_view path);

}  // namespace lum
