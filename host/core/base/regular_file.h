#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "unique_fd.h"

namespace lum {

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
