/*
 * Opens a file only if its path lies inside the roots, then asks the kernel where the descriptor
 * really points and checks that too. Callers tell a refusal from a failed open by `refused`.
 */
#include "common/granted_file.h"

#include <cstdint>
#include <filesystem>

#include "regular_file.h"
#include "session_roots.h"

namespace lum::mac {

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

GrantedFile OpenGrantedFile(const std::string& path, const std::vector<std::string>& roots) {
  GrantedFile file;
  if (!isInsideAnyRoot(roots, path)) {
    file.refused = true;
    return file;
  }
  std::uint64_t size = 0;
  file.fd = openRegularFile(path, &size, &file.error);
  if (!file.fd.valid()) return file;
  // Where the open file really is, whatever links led there.
  std::error_code unknown;
  const std::filesystem::path opened = std::filesystem::read_symlink(DescriptorPath(file.fd.get()), unknown);
  // A location that cannot be read is refused as well, and the descriptor is closed before
  // returning.
  if (unknown || !isInsideAnyRoot(roots, opened.string())) {
    file.fd.reset();
    file.refused = true;
  }
  return file;
}

std::string RefusedReadMessage(const std::string& path) { return "拒绝读取白名单外的文件：" + path; }

}  // namespace lum::mac
