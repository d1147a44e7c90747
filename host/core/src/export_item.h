#pragma once

#include <cstdint>
#include <string>

namespace lum {

class Json;

// One photo of an export request. Members of another kind than string, and
// missing ones, read as "".
struct ExportItem {
  std::string sourcePath;   // "source_path": a local path or a "zet-photo://" reference
  std::string productName;  // "product_name": names the product folder
  std::string fileName;     // "file_name"
  // "file_size": the photo's size when the caller knows it (a number; 0 for
  // anything else), so that an export can check for room before it starts.
  std::uint64_t fileSize = 0;
};

inline constexpr char kExportDetailFileName[] = "选片详情.txt";

ExportItem readExportItem(const Json& element);

// The item's folder inside the target folder: sanitizePathPart of the
// product name, so no product can name a place outside the target.
std::string exportProductFolder(const ExportItem& item);

// The name export_selected_photos gives the photo inside its product folder:
// the file name with "/", "\" and NUL replaced by "_", so it stays one name
// in that folder, and with "<product folder>-" in front when
// `includeProductName` and the name does not begin with the folder's name.
std::string selectedPhotoFileName(const ExportItem& item, bool includeProductName);

// Whether an export writes the selection-detail file: `detailText` is a
// string holding a byte other than space, tab, carriage return and line feed.
bool hasExportDetailText(const Json& detailText);

}  // namespace lum
