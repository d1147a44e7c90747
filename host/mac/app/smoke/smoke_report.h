#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace lum::mac {

// The smoke run's environment, read once at start.
struct SmokeSettings {
  std::string reportPath;   // LUM_SMOKE_OUT whenever set, else ./last-smoke.json
  std::string navMenu;      // LUM_SMOKE_NAV_MENU; empty skips the menu probe
  bool openCache = false;   // LUM_SMOKE_OPEN_CACHE is "1"
  bool pasteboard = false;  // LUM_SMOKE_PASTEBOARD is "1"
};
SmokeSettings readSmokeSettings();

// How a page script ended: its result as JSON text (empty when it returned
// nothing), or why it could not run.
struct ProbeOutcome {
  bool failed = false;
  std::string text;

  static ProbeOutcome result(std::string json) { return {false, std::move(json)}; }
  static ProbeOutcome failure(std::string message) { return {true, std::move(message)}; }
};

// The report of a smoke run, built up probe by probe.
class SmokeReport {
 public:
  // Starts with webLoaded false, `url` and `navigationError` as the error.
  SmokeReport(std::string_view url, std::string_view navigationError);

  // Merges the page probe's fields and decides webLoaded from them; when
  // the probe failed, the error is the navigation error if there is one,
  // else the probe's failure.
  void addPageProbe(const ProbeOutcome& outcome, std::string_view navigationError);
  // Stores a probe's result under `key`: its value, null when it returned
  // nothing, or {"error": ...} when it failed.
  void addProbe(std::string key, const ProbeOutcome& outcome);
  // The bridge probe could not run at all.
  void addBridgeError(std::string_view message);
  // clipboardPasteboard: the bridge probe's clipboard object with
  // pasteboardHasPng added.
  void addPasteboardCheck(bool pasteboardHasPng);

  bool webLoaded() const;
  int exitStatus() const { return webLoaded() ? 0 : 1; }
  const Json& json() const { return report_; }
  // Compact JSON with the keys of every object sorted.
  std::string serialise() const;

 private:
  Json report_ = Json::object();
};

// Writes the report to `path` (a failure is ignored) and prints it as one
// line to `out`, flushed.
void writeSmokeReport(const SmokeReport& report, const std::string& path, std::ostream& out);

// The report for a person: one line per check, "key: value" with the key
// path of each check and its value as compact JSON (the probes' own
// objects are expanded one level).
std::vector<std::string> readableSmokeReport(const Json& report);

}  // namespace lum::mac
