/*
 * Sorts each URL into load here, hand to the desktop or drop. The application-page test comes
 * first, so a development page served over http stays in the view instead of being treated as an
 * external link.
 */
#include "navigation_policy.h"

#include "scheme/scheme_router.h"
#include "url_text.h"

namespace lum::mac {

NavigationPolicy::NavigationPolicy(const std::optional<std::string>& devURL)
    : devOrigin_(devURL ? urlOrigin(*devURL) : std::string()) {}

NavigationPolicy::Decision NavigationPolicy::decide(std::string_view url, bool userGesture) const {
  if (isAppPage(url)) return Decision::allow;
  const auto parts = parseUrl(url);
  if (!parts) return Decision::ignore;
  // The built-in notice pages are loaded as documents without a URL.
  if (parts->scheme == "about") return Decision::allow;
  const bool external = parts->scheme == "http" || parts->scheme == "https" || parts->scheme == "mailto";
  // An https link the user clicked opens externally; the same link reached without a gesture is
  // ignored.
  return external && userGesture ? Decision::openExternally : Decision::ignore;
}

bool NavigationPolicy::isAppPage(std::string_view url) const {
  const auto parts = parseUrl(url);
  if (!parts) return false;
  if (parts->scheme == kScheme && parts->host == kAppHost) return true;
  // An empty origin means no development page is in use, so it must never count as a match.
  return !devOrigin_.empty() && urlOrigin(url) == devOrigin_;
}

}  // namespace lum::mac
