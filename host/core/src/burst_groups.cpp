#include "burst_groups.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <optional>

namespace lum {
namespace {

// Hash bits (over 64) two frames of one moment may differ in: a few pixels
// of camera shake move a handful, another scene about half of them.
constexpr int kNearScene = 14;
// Seconds between two frames of one burst at most.
constexpr long long kNearSeconds = 3;
// Mean brightness of the brighter frame over the darker beyond which two
// frames differ by a bracket step: two thirds of a stop.
constexpr double kBracketSpread = 1.6;
// Share of a frame clipped or crushed beyond which it has little left to
// compare.
constexpr double kMostlyLost = 0.5;

double brightnessSpread(double a, double b) {
  const double low = std::max(std::min(a, b), 1.0 / 255);
  return std::max(a, b) / low;
}

bool closeInTime(const PhotoSignals& a, const PhotoSignals& b) {
  const std::optional<long long> first = captureSeconds(a.captureTime);
  const std::optional<long long> second = captureSeconds(b.captureTime);
  return !first || !second || std::llabs(*second - *first) <= kNearSeconds;
}

// Mostly clipped or black: a bracket's far end.
bool mostlyLost(const PhotoSignals& frame) { return frame.highlights + frame.shadows >= kMostlyLost; }

// Whether `next` continues the run ending with `last`. A frame mostly
// clipped or black shares too little with its neighbour to compare; it is
// compared with the run's clearest frame instead, and when even that
// cannot tell, a bracket step from its neighbour makes it part of the
// bracket (next to a bracket, a blown-out frame is its bright end far more
// often than another scene). Flat frames that cannot be told apart stay
// apart.
bool continuesRun(const PhotoSignals& last, const PhotoSignals& clearest, const PhotoSignals& next) {
  if (!closeInTime(last, next)) return false;
  std::optional<int> distance = sceneDistance(last, next);
  if (!distance) distance = sceneDistance(clearest, next);
  if (distance) return *distance <= kNearScene;
  return (mostlyLost(next) || mostlyLost(last)) && brightnessSpread(last.meanLuma, next.meanLuma) > kBracketSpread;
}

PhotoGroup::Kind kindOf(const std::vector<PhotoSignals>& photos, const std::vector<std::size_t>& members) {
  const auto [darkest, brightest] = std::minmax_element(
      members.begin(), members.end(),
      [&photos](std::size_t a, std::size_t b) { return photos[a].meanLuma < photos[b].meanLuma; });
  return brightnessSpread(photos[*darkest].meanLuma, photos[*brightest].meanLuma) > kBracketSpread
             ? PhotoGroup::Kind::Bracket
             : PhotoGroup::Kind::Burst;
}

}  // namespace

const char* photoGroupKindText(PhotoGroup::Kind kind) {
  return kind == PhotoGroup::Kind::Bracket ? "bracket" : "burst";
}

std::vector<PhotoGroup> groupBursts(const std::vector<PhotoSignals>& photos) {
  std::vector<PhotoGroup> groups;
  std::vector<std::size_t> run;
  std::size_t clearest = 0;
  const auto close = [&]() {
    if (run.size() >= 2) groups.push_back({kindOf(photos, run), run});
    run.clear();
  };
  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (!run.empty() && !continuesRun(photos[run.back()], photos[clearest], photos[i])) close();
    if (run.empty() || std::popcount(photos[i].dhashMask) > std::popcount(photos[clearest].dhashMask)) clearest = i;
    run.push_back(i);
  }
  close();
  return groups;
}

}  // namespace lum
