#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lum::mac {

inline constexpr char kAppPageURL[] = "lum://app/";
// The navigation error recorded when the bundled page is missing.
inline constexpr char kBundledPageMissing[] = "包内缺少 Resources/web/selection.html";

// The application's resource folder: share/<app> beside the binary's
// folder (the build tree lays out the same), else the binary's own folder.
std::filesystem::path resourceDir(const std::filesystem::path& executable);
std::filesystem::path webRootIn(const std::filesystem::path& resourceDir);

// What to show in the window.
struct PageLoad {
  enum class Source { devServer, bundled, missing };
  Source source = Source::missing;
  std::string url;  // for devServer and bundled
  std::string log;  // what to log, empty for missing
};

// The development URL when there is one, else the bundled page when the web
// root holds the entry page, else the page-missing notice. A `photoServer`
// given at launch reaches the bundled page as its query "photoServer=".
PageLoad choosePageLoad(const std::optional<std::string>& devURL,
                        const std::filesystem::path& webRoot, std::string_view photoServer = {});

// The built-in page shown when the bundled page is missing; `expectedPage`
// is where it was looked for.
std::string bundledPageMissingHtml(std::string_view expectedPage);

}  // namespace lum::mac
