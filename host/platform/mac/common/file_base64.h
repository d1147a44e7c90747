#pragma once

#include <string>
#include <system_error>

namespace lum::mac {

// Where reading a whole file stopped.
struct FileReadFailure {
  enum class Step { Size, Open, Read };
  Step step = Step::Size;
  // The system's error; empty for a short read.
  std::error_code code;
};

// Reads the whole regular file at `path` and sets `base64` to its standard
// base64 text. The size is taken first; a file that ends before that size is
// a read failure, bytes added after it are not read. On failure answers false,
// fills `failure`; `base64` then holds nothing useful. Any thread.
bool ReadFileBase64(const std::string& path, std::string* base64, FileReadFailure* failure);

}  // namespace lum::mac
