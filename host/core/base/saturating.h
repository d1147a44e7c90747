#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace lum {

// `value` truncated toward zero and clamped to the range of `Int`; NaN reads
// as 0. A plain cast of an out-of-range double is undefined behaviour.
template <std::integral Int>
Int truncateSaturated(double value) {
  if (std::isnan(value)) return 0;
  // The largest double below 2^63 and the smallest at or above -2^63 are
  // exact, so comparing against the limits converted to double is safe.
  constexpr double kUpper = static_cast<double>(std::numeric_limits<Int>::max());
  constexpr double kLower = static_cast<double>(std::numeric_limits<Int>::min());
  if (value >= kUpper) return std::numeric_limits<Int>::max();
  if (value <= kLower) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

constexpr std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace lum
