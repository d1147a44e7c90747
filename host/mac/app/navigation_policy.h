#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lum::mac {

// Keeps the web view on the application's own pages: "lum://app/..." and,
// in development, the development server's origin. The bridges serve only
// those pages, since they give the page access to the user's files.
class NavigationPolicy {
 public:
  enum class Decision { allow, openExternally, ignore };

  // `devURL` is the development page when one is in use.
  explicit NavigationPolicy(const std::optional<std::string>& devURL);

  // Whether a navigation to `url` happens in the web view. Other web and
  // mail links the user followed open in the desktop's browser; anything
  // else is dropped.
  Decision decide(std::string_view url, bool userGesture) const;
  // True for a page the bridges may answer.
  bool isAppPage(std::string_view url) const;

 private:
  std::string devOrigin_;
};

}  // namespace lum::mac
