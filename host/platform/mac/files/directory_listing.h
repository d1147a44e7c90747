#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lum::mac {

// One entry of a listed directory.
struct DirectoryEntry {
  std::string name;
  // The listed path, "/" unless it already ends with one, then the name.
  std::string path;
  // A directory, or a symbolic link to one.
  bool isDirectory = false;
  // Only regular files (links followed) whose size could be read have one.
  bool hasSize = false;
  std::uint64_t size = 0;
};

// The entries of the directory `path` (one level, hidden ones included, "."
// and ".." and names that are not UTF-8 left out): directories first, then by
// name with ASCII letters compared case-insensitively as unsigned bytes. An
// entry whose type or size cannot be read is listed without a size. Answers
// false with the system's text in `error` when the directory cannot be opened
// or read, and with that of EINVAL for a path holding NUL. Any thread.
bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries, std::string* error);

}  // namespace lum::mac
