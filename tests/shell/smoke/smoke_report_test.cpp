/*
 * Checks the smoke run's report from its settings to its output. The environment says what to
 * probe and where to write, probe outcomes are collected in one JSON object, and that object goes
 * to a file and to a stream. The page probe decides webLoaded, which in turn gives the exit
 * status; other probes are stored under their own names, and a failed one leaves webLoaded alone.
 * Several tests compare complete serialised text, so key order and spacing are part of the check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "bridge/clipboard_protocol.h"
#include "smoke/smoke_probes.h"
#include "smoke/smoke_report.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

// The reply of a page that counts as loaded: complete, with a length above zero. Its keys are not
// in alphabetical order, which the sorting test below relies on.
const char kPage[] =
    R"({"title":"栗汐选片","readyState":"complete","href":"lum://app/","origin":"lum://app",)"
    R"("appHtmlLength":12,"localStorageOk":true,"bodyText":"栗汐选片"})";

TEST(SmokeSettings, ReadFromTheEnvironment) {
  {
    // These guards end with the block, before the second set of values is installed.
    const test::ScopedEnv out("LUM_SMOKE_OUT", std::nullopt);
    const test::ScopedEnv menu("LUM_SMOKE_NAV_MENU", std::nullopt);
    // Only "1" switches an option on; "yes" is read as off, here and for the pasteboard.
    const test::ScopedEnv open("LUM_SMOKE_OPEN_CACHE", "yes");
    const test::ScopedEnv pasteboard("LUM_SMOKE_PASTEBOARD", "yes");
    const SmokeSettings settings = readSmokeSettings();
    EXPECT_EQ(settings.reportPath, (fs::current_path() / "last-smoke.json").string());
    EXPECT_EQ(settings.navMenu, "");
    EXPECT_FALSE(settings.openCache);
    EXPECT_FALSE(settings.pasteboard);
  }
  // A variable that is set but empty is taken as it is and gives an empty path. Only an unset one
  // leads to the default file in the current folder.
  const test::ScopedEnv out("LUM_SMOKE_OUT", "");
  const test::ScopedEnv menu("LUM_SMOKE_NAV_MENU", "订单");
  const test::ScopedEnv open("LUM_SMOKE_OPEN_CACHE", "1");
  const test::ScopedEnv pasteboard("LUM_SMOKE_PASTEBOARD", "1");
  const SmokeSettings settings = readSmokeSettings();
  EXPECT_EQ(settings.reportPath, "");
  EXPECT_EQ(settings.navMenu, "订单");
  EXPECT_TRUE(settings.openCache);
  EXPECT_TRUE(settings.pasteboard);
}

// Both conditions are needed: a complete page with length 0 is not loaded, nor is one of length 12
// that is still interactive.
TEST(SmokeReport, PageProbeDecidesWebLoaded) {
  struct Case {
    const char* readyState;
    int appHtmlLength;
    bool webLoaded;
  } cases[] = {{"complete", 12, true}, {"complete", 0, false}, {"interactive", 12, false}};
  for (const Case& c : cases) {
    SmokeReport report("lum://app/", "");
    EXPECT_FALSE(report.webLoaded());
    report.addPageProbe(
        ProbeOutcome::result(R"({"readyState":")" + std::string(c.readyState) +
                             R"(","appHtmlLength":)" + std::to_string(c.appHtmlLength) + "}"),
        "");
    EXPECT_EQ(report.webLoaded(), c.webLoaded) << c.readyState << " " << c.appHtmlLength;
    // The exit status follows webLoaded, with 0 for a loaded page and 1 for anything else.
    EXPECT_EQ(report.exitStatus(), c.webLoaded ? 0 : 1);
  }
}

TEST(SmokeReport, FailedPageProbePrefersTheNavigationError) {
  SmokeReport report("", "无法连接");
  // When both errors are known the one from navigation is kept, as it explains why the probe had
  // no page to run in.
  report.addPageProbe(ProbeOutcome::failure("JavaScript 异常"), "无法连接");
  EXPECT_EQ(report.json()["error"].asString(), "无法连接");
  SmokeReport quiet("lum://app/", "");
  quiet.addPageProbe(ProbeOutcome::failure("JavaScript 异常"), "");
  EXPECT_EQ(quiet.json()["error"].asString(), "JavaScript 异常");
  EXPECT_EQ(quiet.serialise(),
            R"({"error":"JavaScript 异常","url":"lum://app/","webLoaded":false})");
}

TEST(SmokeReport, ProbesAreStoredAndKeysSortedAtEveryLevel) {
  SmokeReport report("lum://app/", "");
  report.addPageProbe(ProbeOutcome::result(kPage), "");
  report.addProbe("localLane", ProbeOutcome::result(
                                   R"({"ok":{"status":200,"bytes":70},"denied":{"status":403}})"));
  // An empty result is stored as null, so the key still appears in the report.
  report.addProbe("navMenu", ProbeOutcome::result(""));
  // A failure becomes an object with an error member under the probe's own name; the error at the
  // top level stays empty.
  report.addProbe("bridge", ProbeOutcome::failure("TypeError: x"));
  // The localLane reply went in as ok, denied and comes out as denied, ok. Inside ok, bytes
  // likewise moves ahead of status.
  EXPECT_EQ(
      report.serialise(),
      R"({"appHtmlLength":12,"bodyText":"栗汐选片","bridge":{"error":"TypeError: x"},"error":"",)"
      R"("href":"lum://app/","localLane":{"denied":{"status":403},"ok":{"bytes":70,"status":200}},)"
      R"("localStorageOk":true,"navMenu":null,"origin":"lum://app","readyState":"complete",)"
      R"("title":"栗汐选片","url":"lum://app/","webLoaded":true})");
}

TEST(SmokeReport, PasteboardCheckExtendsACopyOfTheClipboardResult) {
  SmokeReport report("lum://app/", "");
  report.addProbe("bridge",
                  ProbeOutcome::result(R"({"clipboard":{"injected":true,"reply":{"ok":true}}})"));
  report.addPasteboardCheck(true);
  // The new member comes last because dump keeps insertion order; the sorting belongs to
  // serialise.
  EXPECT_EQ(report.json()["clipboardPasteboard"].dump(),
            R"({"injected":true,"reply":{"ok":true},"pasteboardHasPng":true})");
  // The bridge result must stay as the probe delivered it, without the added member.
  EXPECT_EQ(report.json()["bridge"].dump(),
            R"({"clipboard":{"injected":true,"reply":{"ok":true}}})");

  SmokeReport withoutHost("lum://app/", "");
  withoutHost.addBridgeError("core 未创建");
  // There is no clipboard result to copy here, so the check starts from an empty object.
  withoutHost.addPasteboardCheck(false);
  EXPECT_EQ(withoutHost.json()["bridge"].dump(), R"({"error":"core 未创建"})");
  EXPECT_EQ(withoutHost.json()["clipboardPasteboard"].dump(), R"({"pasteboardHasPng":false})");
}

TEST(SmokeReport, WrittenToTheFileAndPrintedAsOneLine) {
  const test::TempDir dir;
  SmokeReport report("lum://app/", "");
  report.addPageProbe(ProbeOutcome::result(kPage), "");
  std::ostringstream out;
  writeSmokeReport(report, (dir.path() / "r.json").string(), out);
  // The stream gets a closing newline and the file does not.
  EXPECT_EQ(out.str(), report.serialise() + "\n");
  EXPECT_EQ(test::readFile(dir.path() / "r.json"), report.serialise());

  // An unwritable path still prints.
  std::ostringstream printed;
  writeSmokeReport(report, (dir.path() / "missing/r.json").string(), printed);
  EXPECT_EQ(printed.str(), report.serialise() + "\n");
}

// The bridge object is opened into one line per member, named with a dot, while localLane stays on
// a single line although it is an object too. Lines and the keys within them are sorted.
TEST(SmokeReport, ReadableFormHasOneLinePerCheck) {
  std::string error;
  const Json report = Json::parse(
      R"({"webLoaded":true,"bridge":{"injected":true,"cacheRoot":{"ok":true,"matchesCacheDir":true}},)"
      R"("navMenu":null,"localLane":{"error":"boom"}})",
      &error);
  const std::vector<std::string> expected{
      R"(bridge.cacheRoot: {"matchesCacheDir":true,"ok":true})",
      "bridge.injected: true",
      R"(localLane: {"error":"boom"})",
      "navMenu: null",
      "webLoaded: true",
  };
  EXPECT_EQ(readableSmokeReport(report), expected);
}

TEST(SmokeProbes, TheProbeImageIsA70BytePng) {
  const test::TempDir dir;
  const fs::path file = dir.path() / kBridgeProbeFile;
  ASSERT_TRUE(writeProbeImage(file));
  const std::string bytes = test::readFile(file);
  EXPECT_EQ(bytes.size(), 70u);
  // A PNG file starts with a byte that is not ASCII, so the readable letters begin at index 1.
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  // The data URL has to decode to the very bytes of the file, so that both forms carry the same
  // image.
  EXPECT_EQ(pngData(probePngDataUrl()), bytes);
  EXPECT_FALSE(writeProbeImage(dir.path() / "missing" / kBridgeProbeFile));
}

TEST(SmokeProbes, BridgeProbeArguments) {
  const PageProbe probe = bridgeProbe({"/c/smoke-bridge-probe.png", "/c", false, true});
  std::vector<std::string> names;
  for (const ProbeArgument& argument : probe.arguments) names.push_back(argument.name);
  // The order is checked along with the names, because the lines below pick arguments by position:
  // 3 is pasteboardRequested and 5 is forbiddenPath.
  EXPECT_EQ(names,
            (std::vector<std::string>{"probePath", "cacheDir", "openCacheRequested",
                                      "pasteboardRequested", "probePngDataUrl", "forbiddenPath"}));
  EXPECT_EQ(std::get<bool>(probe.arguments[3].value), true);
  EXPECT_EQ(std::get<std::string>(probe.arguments[5].value), "/etc/hosts");
}

}  // namespace
}  // namespace lum::mac
