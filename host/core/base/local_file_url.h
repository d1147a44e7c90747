#pragma once

#include <string>
#include <string_view>

namespace lum {

// The URL the page loads a local file by: "lum://local/" followed by `path`
// with every byte but ASCII letters and digits written "%XX" (upper-case
// hex). The platform hands it out, the shell's scheme answers it.
std::string localFileUrl(std::string_view path);

}  // namespace lum
