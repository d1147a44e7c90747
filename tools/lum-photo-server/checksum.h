#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lum::server {

// The lowercase hex MD5 of `bytes`.
std::string Md5Hex(std::string_view bytes);

// Sets `md5` to the lowercase hex MD5 of the file's bytes, read in blocks;
// false with `error` set when the file cannot be read. Any thread.
bool FileMd5Hex(const std::filesystem::path& file, std::string* md5, std::string* error);

}  // namespace lum::server
