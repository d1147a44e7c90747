/*
 * Opens and reads files through a descriptor whose kind is checked after opening. openRegularFile
 * does the checks, and readRegularFile builds on it, looping until read reports the end.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "paths.h"

namespace lum {
namespace {

UniqueFd failOpen(std::error_code code, std::error_code* error) {
  if (error) *error = code;
  return {};
}

// Callers evaluate this before their locals are destroyed, so cleanup can't change errno first.
std::error_code lastError() { return {errno, std::system_category()}; }

}  // namespace

UniqueFd openRegularFile(const std::filesystem::path& path, std::uint64_t* size, std::error_code* error) {
  if (hasNulByte(path.native())) return failOpen(std::make_error_code(std::errc::invalid_argument), error);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return failOpen(lastError(), error);
  struct stat info {};
  // Asks the open descriptor, not the path, so kind and size describe the file actually opened
  // even if the name is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return failOpen(lastError(), error);
  // Opening a directory read-only succeeds, so it has to be refused here.
  if (S_ISDIR(info.st_mode)) return failOpen(std::make_error_code(std::errc::is_a_directory), error);
  if (!S_ISREG(info.st_mode)) return failOpen(std::make_error_code(std::errc::invalid_argument), error);
  // Regular files ignore O_NONBLOCK; it only kept open() from waiting on a FIFO.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  *size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

bool readRegularFile(const std::filesystem::path& path, std::string* content, std::error_code* error) {
  content->clear();
  std::uint64_t size = 0;
  const UniqueFd fd = openRegularFile(path, &size, error);
  if (!fd.valid()) return false;
  // The size is a hint: the file may change while it is read, so read to
  // its end.
  content->resize(static_cast<std::size_t>(size) + 1);
  std::size_t done = 0;
  for (;;) {
    // A full buffer would make read ask for 0 bytes and look like the end. With one spare byte, a
    // 10-byte file fills 10 of 11 and the next read finds the end without growth.
    if (done == content->size()) content->resize(content->size() * 2);
    const ssize_t n = ::read(fd.get(), content->data() + done, content->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = lastError();
      // Drops what was already read, so a failure doesn't pass for a short file.
      content->clear();
      return false;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  content->resize(done);
  return true;
}

}  // namespace lum
