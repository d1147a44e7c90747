/*
 * Sorts an export's photos into those written, grouped by product heading, and those that were
 * not, each with a reason, then renders both groups below the caller's header. Photos written
 * earlier are added first, so their products lead and a retried photo joins the heading its
 * product already has.
 */
#include "export_detail.h"

#include <algorithm>
#include <utility>

namespace lum {
namespace {

// One product's heading and the names written into its folder.
struct ProductList {
  std::string name;
  std::vector<std::string> files;
};

std::string productHeading(const ExportItem& item) {
  return item.productName.empty() ? exportProductFolder(item) : item.productName;
}

void addWritten(std::vector<ProductList>& products, const ExportItem& item) {
  const std::string name = productHeading(item);
  // A linear search over a vector keeps the products in order of first appearance, which a sorted
  // map would lose.
  auto product = std::find_if(products.begin(), products.end(), [&name](const ProductList& p) { return p.name == name; });
  // Inserting may move the whole vector, so the iterator that insert returns replaces the old one.
  if (product == products.end()) product = products.insert(products.end(), ProductList{name, {}});
  product->files.push_back(item.fileName);
}

// Every heading brings its own blank line, so breaks left on the header would widen the gap.
std::string withoutTrailingBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::string exportDetailWithResults(const std::string& header, const std::vector<ExportItem>& writtenEarlier,
                                    const std::vector<ExportItem>& photos, const std::vector<ExportOutcome>& outcomes) {
  std::vector<ProductList> written;
  // Points into `photos`, which the caller keeps alive for the whole call.
  std::vector<std::pair<const ExportItem*, std::string>> missing;
  for (const ExportItem& item : writtenEarlier) addWritten(written, item);
  for (std::size_t i = 0; i < photos.size(); ++i) {
    // A photo beyond the end of `outcomes` gets a default outcome: not written, with no error, so
    // it is listed with the general reason.
    const ExportOutcome outcome = i < outcomes.size() ? outcomes[i] : ExportOutcome{};
    if (outcome.written) {
      addWritten(written, photos[i]);
    } else {
      missing.emplace_back(&photos[i], outcome.error.empty() ? "没有导出" : outcome.error);
    }
  }
  std::string text = withoutTrailingBreaks(header);
  const auto heading = [&text](const std::string& name, std::size_t count) {
    text.append("\n\n").append(name).append("（").append(std::to_string(count)).append(" 张）");
  };
  for (const ProductList& product : written) {
    heading(product.name, product.files.size());
    for (const std::string& file : product.files) text.append("\n").append(file);
  }
  if (!missing.empty()) {
    heading("未导出", missing.size());
    for (const auto& [item, reason] : missing) {
      text.append("\n").append(exportProductFolder(*item)).append("/").append(item->fileName).append("：").append(reason);
    }
  }
  return text.append("\n");
}

}  // namespace lum
