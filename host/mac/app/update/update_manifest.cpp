/*
 * Turns the answer to a manifest request into one of three outcomes, and an outcome into text.
 * decideUpdateResult() rules out transport errors and bad statuses, parses the body and compares
 * versions piece by piece. The alert text and the JSON line are two views of the same variant,
 * each made by visiting it. The functions keep no state between calls and do no network access;
 * fetching the body is left to the caller.
 */
#include "update/update_manifest.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "build_settings.h"
#include "json.h"
#include "json_writer.h"
#include "url_text.h"

namespace lum::mac {
namespace {

// A signed decimal with an optional "+"; anything else, or out of range, is 0.
std::int64_t versionPiece(std::string_view piece) {
  // `digits` serves only to check the form, while `piece` keeps its sign for the conversion. "+5"
  // gives 5 and "-3" gives -3; "+-3", "3beta" and a number beyond 64 bits give 0.
  std::string_view digits = piece;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  // std::from_chars accepts a minus sign but not a plus. `piece` cannot be empty here, since
  // `digits` is part of it and was found non-empty.
  if (piece.front() == '+') piece.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  return error == std::errc() && end == piece.data() + piece.size() ? value : 0;
}

std::vector<std::int64_t> versionPieces(std::string_view version) {
  std::vector<std::int64_t> pieces;
  // "1..2" and "1.2." both give {1, 2}, and "v1.2" gives {0, 2}, because a piece with a letter
  // still holds its place.
  while (!version.empty()) {
    const auto dot = version.find('.');
    const std::string_view piece = version.substr(0, dot);
    if (!piece.empty()) pieces.push_back(versionPiece(piece));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return pieces;
}

// The key is inserted without escaping, so it must be a plain literal; the value goes through
// appendJsonString.
std::string jsonMember(std::string_view key, std::string_view value) {
  std::string member = "\"";
  member.append(key).append("\":");
  appendJsonString(member, value);
  return member;
}

// Joins several lambdas into one visitor, whose call operator is chosen by the type of the
// alternative. Adding an alternative to the variant without a matching lambda stops the build.
template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
// Clang before 17 deduces aggregate templates only with a guide.
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace

std::optional<LatestManifest> parseLatestManifest(std::string_view body) {
  std::string error;
  const Json json = Json::parse(body, &error);
  // The parser's error text is not used: whatever is not an object ends as nullopt, which the
  // caller reports as a malformed manifest.
  if (!json.isObject()) return std::nullopt;
  const Json& notes = json["notes"];
  if (!json["version"].isString() || !json["url"].isString() || !json["sha256"].isString() ||
      !(notes.isString() || notes.isNull())) {
    return std::nullopt;
  }
  LatestManifest manifest{json["version"].stringValue(), json["url"].stringValue(),
                          json["sha256"].stringValue(), std::nullopt};
  // Null notes stay nullopt, while an empty string is kept as such; the alert treats both as no
  // notes.
  if (notes.isString()) manifest.notes = notes.stringValue();
  return manifest;
}

bool isNewer(std::string_view remote, std::string_view current) {
  const std::vector<std::int64_t> left = versionPieces(remote);
  const std::vector<std::int64_t> right = versionPieces(current);
  // Pieces compare as numbers, not as text: "1.10" is newer than "1.9" because 10 > 9. "1.2" and
  // "1.2.0" are equal, which gives false, as does an older remote version.
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::int64_t a = i < left.size() ? left[i] : 0;
    const std::int64_t b = i < right.size() ? right[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

std::string defaultManifestURL() {
  return std::string("https://") + lum::build::kDefaultApiHost +
         "/updater/selection/latest-selection.json";
}

std::optional<std::string> resolveManifestURL(const char* envValue,
                                              const std::optional<std::string>& userSetting,
                                              std::string_view defaultURL) {
  // The choice is final: a value that turns out to be unusable does not fall through to the next
  // source. An environment variable set to "" therefore gives nullopt rather than the default
  // address.
  const std::string taken =
      envValue ? std::string(envValue) : userSetting.value_or(std::string(defaultURL));
  if (taken.empty() || !parseUrl(taken)) return std::nullopt;
  return taken;
}

UpdateCheckResult decideUpdateResult(const ManifestResponse& response, std::string_view current) {
  // Tested before the status, which stays 0 by default without an HTTP answer and would otherwise
  // be reported as something the server returned.
  if (response.transportError) return UpdateFailed{*response.transportError};
  if (response.status != 200) {
    return UpdateFailed{"更新服务器返回 " + std::to_string(response.status)};
  }
  std::optional<LatestManifest> manifest = parseLatestManifest(response.body);
  if (!manifest) return UpdateFailed{kMalformedManifest};
  if (isNewer(manifest->version, current)) return UpdateAvailable{std::move(*manifest)};
  // Also covers a server that offers an older version than the running one; the result names the
  // running version, not the remote one.
  return UpToDate{std::string(current)};
}

UpdateAlertText updateAlertText(const UpdateCheckResult& result, std::string_view currentVersion) {
  return std::visit(
      Overloaded{
          [](const UpToDate& upToDate) {
            return UpdateAlertText{"当前已是最新版本", "版本号：" + upToDate.current};
          },
          [currentVersion](const UpdateAvailable& available) {
            const LatestManifest& manifest = available.manifest;
            const std::string notes =
                manifest.notes && !manifest.notes->empty() ? *manifest.notes : "（无更新说明）";
            return UpdateAlertText{"发现新版本 " + manifest.version,
                                   "当前版本：" + std::string(currentVersion) + "\n\n" + notes};
          },
          [](const UpdateFailed& failed) {
            return UpdateAlertText{"检查更新失败", failed.message};
          },
      },
      result);
}

std::string updateResultLine(const UpdateCheckResult& result) {
  const std::string members = std::visit(
      Overloaded{
          [](const UpToDate& upToDate) {
            return jsonMember("result", "up-to-date") + "," +
                   jsonMember("current", upToDate.current);
          },
          [](const UpdateAvailable& available) {
            // The checksum and the notes are left out of this line.
            return jsonMember("result", "available") + "," +
                   jsonMember("version", available.manifest.version) + "," +
                   jsonMember("url", available.manifest.url);
          },
          [](const UpdateFailed& failed) {
            return jsonMember("result", "failed") + "," + jsonMember("message", failed.message);
          },
      },
      result);
  return "{" + members + "}";
}

}  // namespace lum::mac
