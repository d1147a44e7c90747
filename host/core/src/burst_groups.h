#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "photo_signals.h"

namespace lum {

// Photos taken of one moment: a burst (near-identical frames; the person
// keeps one) or an exposure bracket (the same scene at different
// exposures, meant to be kept together, so never reduced to one frame).
struct PhotoGroup {
  enum class Kind { Burst, Bracket };
  Kind kind = Kind::Burst;
  std::vector<std::size_t> members;  // positions in the line, ascending
};

const char* photoGroupKindText(PhotoGroup::Kind kind);

// The groups of two or more among `photos`, in line order: neighbours
// whose scenes are close (by hash), and whose capture times are close when
// both carry one, join a group. A group whose frames' brightness spans
// more than a bracket step is a bracket.
std::vector<PhotoGroup> groupBursts(const std::vector<PhotoSignals>& photos);

}  // namespace lum
