#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "byte_units.h"

namespace lum {
class Json;
}  // namespace lum

namespace lum::mac {

// The folder "originals/" of an order line's cache holds the originals the
// loupe fetched, under the local names of their previews. It is bounded per
// line: a fetch that takes it past either limit drops the files used least
// recently first (never the one it answers). It lives and goes with the
// line's folder, so clearing the line, the cleanups and the usage count it.
inline constexpr std::size_t kMaxOriginalsPerLine = 50;
inline constexpr std::uint64_t kMaxOriginalsBytesPerLine = 2 * kGiB;

// The local file of the original of the payload's cached photo (its order
// line, "photoId"): the file in "originals/" when it has the size the index
// gives, otherwise downloaded first from "serverUrl" with "serverToken"
// (300 s and 2 GiB at most; a failed download leaves no file). Throws
// std::runtime_error with the message for the user. Blocks; any thread.
std::filesystem::path FetchPhotoOriginal(const Json& payload, const std::filesystem::path& cacheRoot);

}  // namespace lum::mac
