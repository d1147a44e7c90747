#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "photo_signals.h"

namespace lum {

// The signals of an order line's cached photos, in a file of their own
// beside its index ("signals.json"), so the index keeps its format:
//   {"version":1,
//    "photos":[{"photoId","sharpness","sharpnessBest","edgeSteepness",
//               "highlights","shadows",
//               "meanLuma","dhash":"<16 hex>","dhashMask":"<16 hex>",
//               "captureTime","soft","exposure"}],
//    "groups":[{"kind":"burst"|"bracket","photoIds":[...]}]}
// "soft" and "exposure" are the hints the page filters by; the groups are
// computed when the file is written.
struct SignalsEntry {
  std::string photoId;
  PhotoSignals signals;
};

std::filesystem::path signalsFilePath(const std::filesystem::path& orderDir);

// The file's text for `entries` in line order, with their groups.
std::string signalsFileText(const std::vector<SignalsEntry>& entries);

// Written whole (a reader sees the old file or the new one); false when it
// could not be, with the reason in `error`.
bool writeSignalsFile(const std::filesystem::path& orderDir, const std::vector<SignalsEntry>& entries,
                      std::string* error);

// The signals the file holds, by photo id; empty when there is none or it
// cannot be read (signals are hints: a missing file only means computing
// them again).
std::map<std::string, PhotoSignals> readSignalsFile(const std::filesystem::path& orderDir);

}  // namespace lum
