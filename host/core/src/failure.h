#pragma once

#include <string>
#include <utility>

namespace lum {

// Stores `message` in `error` when not null and answers false, so that each
// failure path of a bool-returning function is one line.
inline bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace lum
