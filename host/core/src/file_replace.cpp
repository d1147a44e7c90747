/*
 * Replaces a file by writing the new content to a temporary sibling and renaming that over the
 * target. The target is not touched until the sibling is completely written.
 */
#include "file_replace.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace lum {
namespace {

namespace fs = std::filesystem;

bool writeWhole(const fs::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a late write error shows in the stream state only after this.
  out.close();
  return static_cast<bool>(out);
}

bool renameOver(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (error) {
    // Some file systems refuse to rename over an existing file.
    fs::remove(to, error);
    // This call sets `error` anew, so the second rename alone decides the result.
    fs::rename(from, to, error);
  }
  return !error;
}

}  // namespace

// Unique within the process by the counter, across processes by the random
// part.
fs::path temporarySibling(const fs::path& file) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint32_t processTag = std::random_device{}();
  // Staying in the same directory lets the rename work without crossing file systems.
  fs::path temp = file;
  temp += ".tmp-" + std::to_string(processTag) + "-" +
          std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  return temp;
}

bool replaceFileContents(const fs::path& file, std::string_view content) {
  const fs::path temp = temporarySibling(file);
  if (writeWhole(temp, content) && renameOver(temp, file)) return true;
  std::error_code ignored;
  fs::remove(temp, ignored);
  return false;
}

}  // namespace lum
