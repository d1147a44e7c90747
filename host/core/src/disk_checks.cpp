#include "disk_checks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "byte_units.h"
#include "failure.h"
#include "saturating.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kReserveBytes = 500 * kMiB;
constexpr char kProbeFilePrefix[] = ".zet-disk-check-";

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

// A probe of a name of its own beside `dir`'s files, created only if no
// file has that name: it can never overwrite or remove a stored file, and
// probes of several threads in one folder never meet. Flushed before it is
// judged: a buffered byte only meets a full disk when it is written out.
// Answers 0, or the errno of the failed create or write.
int writeProbe(const fs::path& dir) {
  static std::atomic<std::uint64_t> probes{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path probe = dir / (std::string(kProbeFilePrefix) + std::to_string(probes.fetch_add(1)) + "-" +
                                  std::to_string(random()));
    std::FILE* file = std::fopen(probe.c_str(), "wbx");
    if (!file) {
      if (errno == EEXIST) continue;
      return errno;
    }
    const bool written = std::fputc('\0', file) != EOF && std::fflush(file) == 0;
    const int writeError = written ? 0 : errno;
    std::fclose(file);
    std::error_code ignored;
    fs::remove(probe, ignored);
    return writeError;
  }
  return EEXIST;
}

std::string writeErrorText(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return "没有写入权限";
    case EROFS: return "磁盘是只读的";
    case ENOSPC:
    case EDQUOT: return "磁盘已满";
    case ENOTDIR: return "路径中有一个同名的文件挡住了文件夹";
    default: return std::error_code(error, std::generic_category()).message();
  }
}

// Megabytes for a person, rounded up: "约 0 MB" would read as nothing.
std::string roundedMegabytes(std::uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MB"; }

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
  if (writeProbe(target) != 0) return fail(message, "本地磁盘空间不足，无法开始导入: 写入探针文件失败");
  return true;
}

bool checkExportTarget(const fs::path& dir, std::uint64_t neededBytes, std::string* message) {
  const fs::path existing = existingAncestor(dir);
  std::error_code error;
  const bool isFolder = !existing.empty() && fs::is_directory(existing, error);
  const int probeError = isFolder ? writeProbe(existing) : ENOTDIR;
  if (probeError != 0) {
    return fail(message, "无法写入导出文件夹 '" + dir.string() + "'：" + writeErrorText(probeError) +
                             "。请换一个文件夹，或检查这个文件夹的权限");
  }
  const fs::space_info space = fs::space(existing, error);
  if (error) return true;  // the writes themselves will tell
  const std::uint64_t margin = kMiB + neededBytes / 100;
  if (space.available >= saturatingAdd(neededBytes, margin)) return true;
  return fail(message, "导出文件夹所在磁盘空间不足：本次约需 " + roundedMegabytes(neededBytes) + "，只剩 " +
                           roundedMegabytes(space.available) + "。请清理磁盘，或换一个导出文件夹");
}

}  // namespace lum
