#pragma once

// Files that fuzz targets lay out once, before their first input.

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "replacing_file.h"

namespace lum::fuzz {

// `content` as the whole of `file`, its folders made; aborts on failure.
inline void writeFixtureFile(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::create_directories(file.parent_path());
  if (!replaceFileContents(file, content)) std::abort();
}

}  // namespace lum::fuzz
