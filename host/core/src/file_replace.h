#pragma once

#include <filesystem>
#include <string_view>

namespace lum {

// A new name beside `file` (its name + ".tmp-" + a process tag and a
// counter), unique within the process and, but for chance, across processes;
// writers still create it exclusively.
std::filesystem::path temporarySibling(const std::filesystem::path& file);

// Writes `content` to a uniquely named sibling of `file` and renames it over
// `file`, so a reader sees the old content or the new, never a part of it,
// and concurrent writers never share a temporary file. On failure the
// temporary file is removed and `file` keeps its old content. The parent
// directory must exist. Never throws.
bool replaceFileContents(const std::filesystem::path& file, std::string_view content);

}  // namespace lum
