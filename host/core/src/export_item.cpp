/*
 * Turns the JSON elements of an export request into ExportItems and derives from them the folder
 * and file names used on disk. Both file naming and folder creation can rely on
 * exportProductFolder, so the prefix matches the folder.
 */
#include "export_item.h"

#include "json.h"
#include "json_fields.h"
#include "photo_cache.h"
#include "text_trim.h"

namespace lum {
namespace {

constexpr JsonField<ExportItem> kItemFields[] = {
    {"source_path", &ExportItem::sourcePath},
    {"product_name", &ExportItem::productName},
    {"file_name", &ExportItem::fileName},
};

}  // namespace

ExportItem readExportItem(const Json& element) {
  ExportItem item;
  readJsonFields<ExportItem>(element, kItemFields, item);
  const long long size = element["file_size"].asInt64();
  // Negative sizes become 0 before the cast; -1 would otherwise turn into the largest 64-bit
  // value.
  item.fileSize = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  return item;
}

std::string exportProductFolder(const ExportItem& item) { return sanitizePathPart(item.productName); }

std::string selectedPhotoFileName(const ExportItem& item, bool includeProductName) {
  std::string name = item.fileName;
  for (char& c : name) {
    // The system cuts a path at NUL, so "a.jpg\0x" would write "a.jpg".
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  if (!includeProductName) return name;
  const std::string folder = exportProductFolder(item);
  // With folder "A", "x.jpg" becomes "A-x.jpg" while "A1.jpg" stays, since only the leading
  // characters are compared.
  return name.starts_with(folder) ? name : folder + "-" + name;
}

bool hasExportDetailText(const Json& detailText) { return !trimBlank(detailText.stringValue()).empty(); }

}  // namespace lum
