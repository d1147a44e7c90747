#pragma once

#include <string>
#include <vector>

#include "export_item.h"

namespace lum {

// What became of one photo of an export: written, or not and why.
struct ExportOutcome {
  bool written = false;
  std::string error;
};

// The selection-detail text of an export that lists its results: `header`
// (the caller's text), then per product in order of first appearance the
// photos written (`writtenEarlier` by an export this one retries, then
// those of `photos` whose outcome says written), then "未导出（n 张）" with
// "<product folder>/<file name>：<reason>" for each photo that was not.
// `outcomes` runs parallel to `photos`.
std::string exportDetailWithResults(const std::string& header, const std::vector<ExportItem>& writtenEarlier,
                                    const std::vector<ExportItem>& photos, const std::vector<ExportOutcome>& outcomes);

}  // namespace lum
