/*
 * Binary size units, typed as 64 bits so that products like 20 * kGiB do not overflow int.
 */
#pragma once

#include <cstdint>

namespace lum {

inline constexpr std::uint64_t kKiB = std::uint64_t{1} << 10;
inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

}  // namespace lum
