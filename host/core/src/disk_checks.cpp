#include "disk_checks.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#include "byte_units.h"
#include "failure.h"
#include "saturating.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kReserveBytes = 500 * kMiB;
constexpr char kProbeFileName[] = ".zet-disk-check";

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

// The path itself when it exists, else its nearest existing ancestor; empty
// for an empty path or a relative one with no existing part.
fs::path existingAncestor(const fs::path& path) {
  fs::path current = path;
  std::error_code error;
  while (!current.empty() && !fs::exists(current, error)) {
    fs::path parent = current.parent_path();
    if (parent == current) break;
    current = std::move(parent);
  }
  return current;
}

// Flushed before it is judged: a buffered byte only meets a full disk when
// it is written out.
bool writeProbe(const fs::path& probe) {
  std::ofstream out(probe, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.put('\0');
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

bool isDiskFullError(std::string_view text) {
  static constexpr std::array<std::string_view, 5> kNeedles = {"no space", "disk full", "quota", "enospc",
                                                               "磁盘空间不足"};
  const std::string lower = asciiLower(text);
  return std::any_of(kNeedles.begin(), kNeedles.end(),
                     [&lower](std::string_view needle) { return lower.find(needle) != std::string::npos; });
}

std::string translateDiskError(std::string_view detail, std::string_view prefix) {
  std::string text(prefix);
  if (isDiskFullError(detail)) return text.append("，磁盘空间不足（请清理本地磁盘后重试）");
  return text.append(": ").append(detail);
}

bool checkFreeDiskSpace(const fs::path& path, std::uint64_t neededBytes, std::string* message) {
  std::error_code error;
  const fs::space_info space = fs::space(existingAncestor(path), error);
  if (error) return fail(message, "读取磁盘剩余空间失败: " + error.message());
  if (space.available >= saturatingAdd(neededBytes, kReserveBytes)) return true;
  return fail(message, "磁盘空间不足：当前剩余 " + std::to_string(space.available / kMiB) + " MB，本次需 " +
                           std::to_string(neededBytes / kMiB) +
                           " MB，另需 500 MB 预留，请清理本地磁盘后重试");
}

bool checkDiskWritable(const fs::path& dir, std::string* message) {
  const fs::path target = existingAncestor(dir);
  std::error_code error;
  fs::create_directories(target, error);  // a file in the way fails too
  if (error) return fail(message, translateDiskError(error.message(), "创建临时目录失败"));
  const fs::path probe = target / kProbeFileName;
  const bool written = writeProbe(probe);
  fs::remove(probe, error);
  if (!written) return fail(message, "本地磁盘空间不足，无法开始导入: 写入探针文件失败");
  return true;
}

}  // namespace lum
