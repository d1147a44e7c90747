/*
 * Writes new content beside a target and swaps it in by rename. The calls go Open, Write as often
 * as needed, then Commit once. tempPath_ carries the state between them: empty means the file has
 * no name yet, otherwise it names what the destructor must remove.
 */
#include "replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>

namespace lum {
namespace {

namespace fs = std::filesystem;

// A new name beside `file`, unique within the process by the counter and,
// but for chance, across processes by the random tag; it is created
// exclusively all the same.
fs::path temporarySibling(const fs::path& file) {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint32_t processTag = std::random_device{}();
  fs::path temp = file;
  temp += ".tmp-" + std::to_string(processTag) + "-" +
          std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  return temp;
}

bool SystemFailure(std::error_code* error) {
  *error = std::error_code(errno, std::system_category());
  return false;
}

}  // namespace

ReplacingFile::ReplacingFile(fs::path target) : target_(std::move(target)) {}

ReplacingFile::~ReplacingFile() {
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
}

bool ReplacingFile::Open(std::error_code* error) {
  const fs::path folder = target_.parent_path();
  fd_ = UniqueFd(open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  // EOPNOTSUPP comes from a file system without unnamed files, EISDIR from a kernel that doesn't
  // know the flag and sees a directory opened for writing.
  if (!fd_.valid() && (errno == EOPNOTSUPP || errno == EISDIR)) {
    tempPath_ = temporarySibling(target_);
    fd_ = UniqueFd(open(tempPath_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
    // The name may belong to someone else's file, which the destructor would otherwise delete.
    if (!fd_.valid()) tempPath_.clear();
  }
  return fd_.valid() || SystemFailure(error);
}

bool ReplacingFile::Write(std::string_view bytes, std::error_code* error) {
  // write may take only part of the bytes, so the rest is offered again; an interrupted call is
  // repeated.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return SystemFailure(error);
    done += static_cast<std::size_t>(written);
  }
  return true;
}

bool ReplacingFile::Commit(std::error_code* error) {
  // The name must be given while the descriptor is still open, because the link goes through it.
  if (tempPath_.empty() && !LinkUnnamedFile(error)) return false;
  // Some file systems report a failed write only when the file is closed.
  if (close(fd_.release()) != 0) return SystemFailure(error);
  // Both names are in one folder, so the rename stays within a file system. On failure tempPath_
  // remains set and the destructor cleans up.
  if (rename(tempPath_.c_str(), target_.c_str()) != 0) return SystemFailure(error);
  // The temporary name is gone now, and the destructor has nothing to remove.
  tempPath_.clear();
  return true;
}

bool ReplacingFile::LinkUnnamedFile(std::error_code* error) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  const fs::path name = temporarySibling(target_);
  // The entry under /proc is a symbolic link; without the follow flag the link itself would be
  // linked. A fresh name is needed since linkat doesn't replace an existing file.
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return SystemFailure(error);
  tempPath_ = name;
  return true;
}

bool replaceFileContents(const fs::path& file, std::string_view content) {
  ReplacingFile replacing(file);
  std::error_code ignored;
  // Stops at the first failure; leaving the function then discards the temporary file.
  return replacing.Open(&ignored) && replacing.Write(content, &ignored) && replacing.Commit(&ignored);
}

}  // namespace lum
