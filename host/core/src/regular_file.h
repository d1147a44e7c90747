#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace lum {

// An open file descriptor, closed with the owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over; the caller closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Opens the regular file at `path` for reading, in blocking mode, and sets
// `size` from the open descriptor. Opening never waits (a FIFO would wait for
// a writer), and anything but a regular file is refused, so a directory, a
// FIFO or a device is an ordinary failure: the system's error, EISDIR for a
// directory, EINVAL for other kinds and for a path holding NUL. On failure
// answers an invalid descriptor and sets `error` when not null. Any thread.
UniqueFd openRegularFile(const std::filesystem::path& path, std::uint64_t* size, std::error_code* error);

// Reads the whole regular file at `path` into `content`, opened as
// openRegularFile does; meant for small files (configuration, indexes). On
// failure answers false with `content` empty and sets `error` when not null.
// Any thread.
bool readRegularFile(const std::filesystem::path& path, std::string* content, std::error_code* error);

}  // namespace lum
