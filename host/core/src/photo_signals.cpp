#include "photo_signals.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace lum {
namespace {

constexpr int kTiles = 4;
// Grey levels at or beyond which a pixel counts as clipped or crushed.
constexpr int kClipped = 250;
constexpr int kCrushed = 5;
// An edge pixel: the central difference across it is at least this, and
// no smaller than its neighbours' (grain stays far below it).
constexpr int kEdgeStep = 24;
// What a step edge may dip against its direction: sensor grain.
constexpr int kGrain = 4;
// Tiles with fewer edge pixels say nothing about focus.
constexpr long long kEdgesPerTile = 40;
// Calibrated on generated previews (signals_bench): a tile in focus has
// steeper edges that cross all their contrast within one pixel each side
// (0.99 and more), one blurred by 1 px at preview size 0.9 and more, by
// 2 px 0.92 and less, by 4 px about 0.6.
constexpr double kSoftBelow = 0.96;
constexpr double kHighlightShare = 0.03;
constexpr double kShadowShare = 0.25;

// Mean and variance of integer samples, summed exactly: a Laplacian is at
// most 1,020 in size, so even a huge frame cannot overflow the squares.
class Spread {
 public:
  void Add(long long value) {
    ++count_;
    sum_ += value;
    squares_ += value * value;
  }
  void Merge(const Spread& other) {
    count_ += other.count_;
    sum_ += other.sum_;
    squares_ += other.squares_;
  }
  double Variance() const {
    if (count_ < 2) return 0;
    const double mean = static_cast<double>(sum_) / static_cast<double>(count_);
    return static_cast<double>(squares_) / static_cast<double>(count_) - mean * mean;
  }

 private:
  long long count_ = 0;
  long long sum_ = 0;
  long long squares_ = 0;
};

void addLaplacians(const std::uint8_t* pixels, int width, int height, int stride, Spread& whole,
                   std::array<Spread, kTiles * kTiles>& tiles) {
  for (int y = 1; y + 1 < height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    Spread* tileRow = &tiles[static_cast<std::size_t>(std::min(kTiles - 1, y * kTiles / height) * kTiles)];
    for (int tile = 0; tile < kTiles; ++tile) {
      const int from = std::max(1, tile * width / kTiles);
      const int to = std::min(width - 1, (tile + 1) * width / kTiles);
      Spread& spread = tileRow[tile];
      for (int x = from; x < to; ++x) {
        spread.Add(4 * row[x] - row[x - 1] - row[x + 1] - row[x - stride] - row[x + stride]);
      }
    }
  }
  for (const Spread& tile : tiles) whole.Merge(tile);
}

// How steep the edges of each tile are: at each edge pixel, the central
// difference over the contrast within two pixels each side (1 for a step,
// less the wider the edge is spread). A tile is as steep as its steeper
// edges (the upper quartile): neighbouring edges of a busy texture make
// some look flatter than they are, never steeper. Independent of contrast
// and of how many edges there are.
class Steepness {
 public:
  // Grain may lift a step's centre past its ends: no edge is steeper than 1.
  void Add(int step, int low, int high) {
    if (high <= low) return;
    const double ratio = std::min(1.0, static_cast<double>(step) / (high - low));
    ++bins_[static_cast<std::size_t>(ratio * (kBins - 1) + 0.5)];
    ++edges_;
  }
  long long Edges() const { return edges_; }
  double UpperQuartile() const {
    long long above = 0;
    for (std::size_t bin = kBins; bin-- > 0;) {
      above += bins_[bin];
      if (4 * above >= edges_) return static_cast<double>(bin) / (kBins - 1);
    }
    return 0;
  }

 private:
  static constexpr std::size_t kBins = 101;
  std::array<long long, kBins> bins_{};
  long long edges_ = 0;
};

// Whether the pixel at `p` is on a step edge across the line through it
// (its neighbours on that line `step` bytes apart): a large central
// difference that rises (or falls) through the two pixels each side. A thin
// line is no step: blurred, it stays as steep on its flanks, so it would
// hide the blur.
template <typename AddEdge>
void checkEdge(const std::uint8_t* p, std::ptrdiff_t step, AddEdge addEdge) {
  const auto at = [p, step](int i) { return static_cast<int>(p[i * step]); };
  const int rise = at(1) - at(-1);
  if (std::abs(rise) < kEdgeStep) return;
  const int sign = rise > 0 ? 1 : -1;
  for (int j = -2; j < 2; ++j) {
    if (sign * (at(j + 1) - at(j)) < -kGrain) return;
  }
  addEdge(std::abs(rise), std::min(at(-2), at(2)), std::max(at(-2), at(2)));
}

// Edges across the rows and down the columns, both found row by row: a
// column walked on its own touches a new cache line at every pixel.
void addSteepness(const std::uint8_t* pixels, int width, int height, int stride,
                  std::array<Steepness, kTiles * kTiles>& tiles) {
  std::vector<int> tileColumn(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) tileColumn[static_cast<std::size_t>(x)] = std::min(kTiles - 1, x * kTiles / width);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    Steepness* tileRow = &tiles[static_cast<std::size_t>(std::min(kTiles - 1, y * kTiles / height) * kTiles)];
    const auto edgesAlong = [&](int from, int to, std::ptrdiff_t step) {
      for (int x = from; x < to; ++x) {
        checkEdge(row + x, step, [&](int rise, int low, int high) {
          tileRow[tileColumn[static_cast<std::size_t>(x)]].Add(rise, low, high);
        });
      }
    };
    edgesAlong(2, width - 2, 1);
    if (y >= 2 && y + 2 < height) edgesAlong(0, width, stride);
  }
}

// Cells of the hash whose mean lies outside these tell of clipping, not of
// the scene; neighbours closer than the last are a tie that grain decides.
constexpr double kCellLow = 12;
constexpr double kCellHigh = 243;
constexpr double kDecisiveStep = 0.5;
// Fewer shared comparisons than this cannot tell scenes apart.
constexpr int kFewestSharedBits = 16;

struct Hash {
  std::uint64_t bits = 0;
  std::uint64_t mask = 0;
};

// The image reduced to 9x8 by averaging, then each row's neighbours compared.
Hash differenceHash(const std::uint8_t* pixels, int width, int height, int stride) {
  // Summed in integers, which the compiler vectorises; exact either way.
  std::array<long long, 9 * 8> sums{};
  std::array<int, 9 * 8> counts{};
  std::vector<int> cellColumn(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) cellColumn[static_cast<std::size_t>(x)] = x * 9 / width;
  for (int y = 0; y < height; ++y) {
    const int cellRow = y * 8 / height;
    const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const auto cell = static_cast<std::size_t>(cellRow * 9 + cellColumn[static_cast<std::size_t>(x)]);
      sums[cell] += row[x];
      ++counts[cell];
    }
  }
  std::array<double, 9 * 8> cells{};
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<double>(sums[i]) / std::max(1, counts[i]);
  const auto clear = [](double cell) { return cell > kCellLow && cell < kCellHigh; };
  Hash hash;
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      const double left = cells[static_cast<std::size_t>(row * 9 + column)];
      const double right = cells[static_cast<std::size_t>(row * 9 + column + 1)];
      hash.bits = (hash.bits << 1) | (left < right ? 1u : 0u);
      const bool decisive = clear(left) && clear(right) && std::abs(left - right) >= kDecisiveStep;
      hash.mask = (hash.mask << 1) | (decisive ? 1u : 0u);
    }
  }
  return hash;
}

}  // namespace

PhotoSignals analyseGreyImage(const std::uint8_t* pixels, int width, int height, int stride) {
  PhotoSignals signals;
  if (width <= 0 || height <= 0) return signals;
  long long clipped = 0;
  long long crushed = 0;
  long long sum = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      clipped += row[x] >= kClipped;
      crushed += row[x] <= kCrushed;
      sum += row[x];
    }
  }
  const double count = static_cast<double>(width) * height;
  signals.highlights = static_cast<double>(clipped) / count;
  signals.shadows = static_cast<double>(crushed) / count;
  signals.meanLuma = static_cast<double>(sum) / count / 255.0;
  if (width >= 3 && height >= 3) {
    Spread whole;
    std::array<Spread, kTiles * kTiles> tiles;
    addLaplacians(pixels, width, height, stride, whole, tiles);
    signals.sharpness = whole.Variance();
    for (const Spread& tile : tiles) signals.sharpnessBest = std::max(signals.sharpnessBest, tile.Variance());
  }
  if (width >= 5 && height >= 5) {
    std::array<Steepness, kTiles * kTiles> tiles;
    addSteepness(pixels, width, height, stride, tiles);
    for (const Steepness& tile : tiles) {
      if (tile.Edges() >= kEdgesPerTile) signals.edgeSteepness = std::max(signals.edgeSteepness, tile.UpperQuartile());
    }
  }
  const Hash hash = differenceHash(pixels, width, height, stride);
  signals.dhash = hash.bits;
  signals.dhashMask = hash.mask;
  return signals;
}

bool looksSoft(const PhotoSignals& signals) { return signals.edgeSteepness < kSoftBelow; }

std::string exposureProblem(const PhotoSignals& signals) {
  if (signals.highlights >= kHighlightShare) return "over";
  if (signals.shadows >= kShadowShare) return "under";
  return "";
}

int hashDistance(std::uint64_t a, std::uint64_t b) { return std::popcount(a ^ b); }

std::optional<int> sceneDistance(const PhotoSignals& a, const PhotoSignals& b) {
  const std::uint64_t shared = a.dhashMask & b.dhashMask;
  const int count = std::popcount(shared);
  if (count < kFewestSharedBits) return std::nullopt;
  return (std::popcount((a.dhash ^ b.dhash) & shared) * 64 + count / 2) / count;
}

std::optional<long long> captureSeconds(const std::string& captureTime) {
  std::tm time{};
  if (captureTime.size() != 19 || captureTime[4] != '-' || captureTime[7] != '-' || captureTime[10] != 'T' ||
      captureTime[13] != ':' || captureTime[16] != ':') {
    return std::nullopt;
  }
  const auto number = [&captureTime](std::size_t at, std::size_t length) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(captureTime[i]))) return std::nullopt;
      value = value * 10 + (captureTime[i] - '0');
    }
    return value;
  };
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12) return std::nullopt;
  time.tm_year = *year - 1900;
  time.tm_mon = *month - 1;
  time.tm_mday = *day;
  time.tm_hour = *hour;
  time.tm_min = *minute;
  time.tm_sec = *second;
  return static_cast<long long>(timegm(&time));
}

std::string captureTimeFromExif(const std::string& exif) {
  if (exif.size() < 19 || exif[4] != ':' || exif[7] != ':' || exif[10] != ' ') return "";
  std::string text = exif.substr(0, 19);
  text[4] = '-';
  text[7] = '-';
  text[10] = 'T';
  return captureSeconds(text) ? text : "";
}

}  // namespace lum
