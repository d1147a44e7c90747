/*
 * Collects probe results in one JSON object and renders it for files, output and people. The
 * constructor sets a failed state, addPageProbe can raise webLoaded, and the other add methods
 * store one key each. The exit status depends on webLoaded alone, so a failed later probe shows in
 * the report without changing it. Rendering works on a sorted copy and leaves the stored order
 * untouched.
 */
#include "smoke/smoke_report.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace lum::mac {
namespace {

// Only the exact text "1" switches an option on; "true", an empty value and an unset variable do
// not.
bool isOne(const char* value) { return value && std::string_view(value) == "1"; }

std::string defaultReportPath() {
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  return (error ? std::string() : cwd.string()) + "/last-smoke.json";
}

// The result of a probe as stored in the report.
Json probeValue(const ProbeOutcome& outcome) {
  if (outcome.failed) return Json(Json::Object{{"error", outcome.text}});
  // Checked before parsing because an empty text is not valid JSON and would be recorded as an
  // error.
  if (outcome.text.empty()) return nullptr;
  std::string error;
  Json value = Json::parse(outcome.text, &error);
  if (!error.empty()) return Json(Json::Object{{"error", "探测结果不是 JSON：" + error}});
  return value;
}

// Recurses through arrays and objects. Array elements keep their positions, since order carries
// meaning there, and the stable sort keeps members with equal keys in their original order.
Json sortedCopy(const Json& value) {
  if (value.isArray()) {
    Json::Array elements;
    for (const Json& element : value.items()) elements.push_back(sortedCopy(element));
    return Json(std::move(elements));
  }
  if (!value.isObject()) return value;
  Json::Object members;
  for (const auto& [key, member] : value.members()) members.emplace_back(key, sortedCopy(member));
  std::stable_sort(members.begin(), members.end(),
                   [](const Json::Member& a, const Json::Member& b) { return a.first < b.first; });
  return Json(std::move(members));
}

}  // namespace

SmokeSettings readSmokeSettings() {
  SmokeSettings settings;
  const char* out = std::getenv("LUM_SMOKE_OUT");
  settings.reportPath = out ? out : defaultReportPath();
  const char* navMenu = std::getenv("LUM_SMOKE_NAV_MENU");
  settings.navMenu = navMenu ? navMenu : "";
  settings.openCache = isOne(std::getenv("LUM_SMOKE_OPEN_CACHE"));
  settings.pasteboard = isOne(std::getenv("LUM_SMOKE_PASTEBOARD"));
  return settings;
}

SmokeReport::SmokeReport(std::string_view url, std::string_view navigationError) {
  report_.set("webLoaded", false);
  report_.set("url", url);
  report_.set("error", navigationError);
}

void SmokeReport::addPageProbe(const ProbeOutcome& outcome, std::string_view navigationError) {
  if (outcome.failed) {
    report_.set("error",
                navigationError.empty() ? std::string_view(outcome.text) : navigationError);
    return;
  }
  std::string error;
  const Json page = Json::parse(outcome.text, &error);
  // Anything but an object, including text that does not parse, leaves the constructor's values in
  // place, so webLoaded stays false.
  if (!page.isObject()) return;
  for (const auto& [key, value] : page.members()) report_.set(key, value);
  // Set after the merge so that a field from the page cannot override the verdict. A complete
  // document with an empty `#app` still counts as not loaded.
  report_.set("webLoaded",
              page["readyState"].asString() == "complete" && page["appHtmlLength"].asDouble() > 0);
}

void SmokeReport::addProbe(std::string key, const ProbeOutcome& outcome) {
  report_.set(std::move(key), probeValue(outcome));
}

void SmokeReport::addBridgeError(std::string_view message) {
  report_.set("bridge", Json(Json::Object{{"error", message}}));
}

// Reads the clipboard result stored under "bridge", so the bridge probe has to be added first.
void SmokeReport::addPasteboardCheck(bool pasteboardHasPng) {
  // A copy with storage of its own: the bridge's object stays as it was.
  Json check(report_.path("bridge.clipboard").members());
  check.set("pasteboardHasPng", pasteboardHasPng);
  report_.set("clipboardPasteboard", std::move(check));
}

bool SmokeReport::webLoaded() const { return report_["webLoaded"].asBool(false); }

std::string SmokeReport::serialise() const { return sortedCopy(report_).dump(); }

void writeSmokeReport(const SmokeReport& report, const std::string& path, std::ostream& out) {
  const std::string text = report.serialise();
  // The temporary stream closes at the end of this statement, so the file is written before the
  // line appears on `out`.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  out << text << '\n';
  out.flush();
}

std::vector<std::string> readableSmokeReport(const Json& report) {
  std::vector<std::string> lines;
  const Json sorted = sortedCopy(report);
  for (const auto& [key, value] : sorted.members()) {
    // An object holding nothing but an error is a failed probe and stays on one line, as in
    // `bridge: {"error":"..."}`. Other objects are expanded to lines such as `bridge.version:
    // ...`, and anything nested deeper stays compact.
    if (!value.isObject() || (value.has("error") && value.size() == 1)) {
      lines.push_back(key + ": " + value.dump());
      continue;
    }
    for (const auto& [check, result] : value.members()) {
      lines.push_back(key + "." + check + ": " + result.dump());
    }
  }
  return lines;
}

}  // namespace lum::mac
