#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "unique_fd.h"

namespace lum::mac {

// A local file opened for reading only inside the granted folders `roots`
// (see isInsideAnyRoot): judged by its name before it is opened and by
// where the open file lies after, so a link swapped in between leads
// nowhere. Only regular files open (openRegularFile), without waiting.
struct GrantedFile {
  UniqueFd fd;
  bool refused = false;  // outside the roots
  std::error_code error;  // why it did not open, when not refused
};
GrantedFile OpenGrantedFile(const std::string& path, const std::vector<std::string>& roots);

// The refusal of a path outside the granted folders, as the user reads it.
std::string RefusedReadMessage(const std::string& path);

// A name the open file can be opened by again, whatever happens to its own
// name meanwhile: for libraries that take names, not descriptors. It names
// the file only while `fd` stays open.
std::string DescriptorPath(int fd);

}  // namespace lum::mac
