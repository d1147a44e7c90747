#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lum {

// What a cached preview tells about its photo, as hints for the person who
// culls: never a reason to drop a photo by itself.
struct PhotoSignals {
  // Variance of the Laplacian of the grey image: over the whole frame, and
  // the largest of a 4x4 grid of tiles, so that a subject in focus before a
  // soft background still counts as sharp.
  double sharpness = 0;
  double sharpnessBest = 0;
  // How steep edges are, 0..1, in the tile whose edges are steepest: what
  // tells focus apart from blur whatever the contrast and the content (a
  // Laplacian's variance grows with both). 0 with too few edges to tell.
  double edgeSteepness = 0;
  // Shares of pixels at the ends of the grey scale, and the mean (0..1).
  double highlights = 0;
  double shadows = 0;
  double meanLuma = 0;
  // Difference hash: 8 rows of 8 left-right comparisons on a 9x8 reduction,
  // and which of them were decisive: two cells neither clipped nor crushed
  // and not nearly equal (only those say something about the scene: a
  // bracket's bright frame loses its highlights, not its shapes, and a
  // flat frame has no shape to compare).
  std::uint64_t dhash = 0;
  std::uint64_t dhashMask = ~std::uint64_t{0};
  // "YYYY-MM-DDTHH:MM:SS" from the file's capture time, when it carries one.
  std::string captureTime;
};

// The signals of a grey image of `width` x `height` bytes, rows `stride`
// bytes apart (the capture time is the caller's). Images smaller than 3x3
// have no sharpness.
PhotoSignals analyseGreyImage(const std::uint8_t* pixels, int width, int height, int stride);

// Soft: no tile has edges as steep as a frame in focus has.
bool looksSoft(const PhotoSignals& signals);
// "over" when highlights clip, "under" when shadows are crushed, else "".
std::string exposureProblem(const PhotoSignals& signals);

// Bits in which two hashes differ.
int hashDistance(std::uint64_t a, std::uint64_t b);
// How far apart two frames' scenes are, in hash bits over 64, counting
// only the comparisons both frames can make; nullopt when they share too
// few to tell.
std::optional<int> sceneDistance(const PhotoSignals& a, const PhotoSignals& b);

// Seconds since the epoch of a capture time as written above, read as UTC
// (only differences are used); nullopt for anything else.
std::optional<long long> captureSeconds(const std::string& captureTime);

// EXIF's "YYYY:MM:DD HH:MM:SS" as "YYYY-MM-DDTHH:MM:SS"; "" when `exif`
// does not begin with such a text.
std::string captureTimeFromExif(const std::string& exif);

}  // namespace lum
