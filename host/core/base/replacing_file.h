#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "regular_file.h"

namespace lum {

// A file that takes the place of `target` only once it is complete. Its
// bytes go to a file without a name in the target's folder (a temporary
// sibling where the file system has no such files), which Commit renames
// over the target; until then, and when Commit never comes, the target keeps
// its old content and nothing is left behind. So a full disk, a dropped
// connection or a kill never leaves a truncated file where a good one was.
// Failures answer the system's error code. One thread at a time.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::filesystem::path target);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the file beside the target; the target's folder must exist.
  bool Open(std::error_code* error);
  // Appends all of `bytes`.
  bool Write(std::string_view bytes, std::error_code* error);
  // Gives the written bytes the target's name, replacing what was there.
  bool Commit(std::error_code* error);

  // The open file, for writers that copy into it themselves; -1 before Open.
  int fd() const { return fd_.get(); }
  const std::filesystem::path& target() const { return target_; }

 private:
  bool LinkUnnamedFile(std::error_code* error);

  std::filesystem::path target_;
  std::filesystem::path tempPath_;  // the named temporary file, removed unless committed
  UniqueFd fd_;
};

// `content` as the whole of `file`, through a ReplacingFile: a reader sees
// the old content or the new, never a part of it, and on failure `file`
// keeps its old content and nothing is left behind. The parent directory
// must exist. Never throws.
bool replaceFileContents(const std::filesystem::path& file, std::string_view content);

}  // namespace lum
