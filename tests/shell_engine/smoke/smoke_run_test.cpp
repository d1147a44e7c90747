/*
 * Starts the built application as a child process with --smoke or --check-update and compares its
 * exit code and printed output with fixed expectations. The smoke tests go through run() to start
 * the program in the fixture's scratch folder, then through parse() to turn its standard output
 * into Json for the assertions. They differ in the environment or in the folder around the binary,
 * which steers the one program into full success, a clipboard copy, an unusable home or a missing
 * page. The update test instead serves a manifest from a thread of its own and compares the
 * printed line as text.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "child_process.h"
#include "json.h"
#include "paths.h"
#include "temp_dir.h"

namespace lum::mac::test {
namespace {

namespace fs = std::filesystem;

// "lum-selection --smoke" and "--check-update" as CI runs them: the real
// application, its bundled page and every handler that has landed.
class SmokeRunTest : public ::testing::Test {
 protected:
  using Run = FinishedRun;

  // The scratch folder is the working directory too, so a report written without an explicit path
  // lands in files_. The last parameter lets a test start a copy of the binary from another place.
  Run run(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
          const std::string& binary = LUM_SELECTION_BINARY) {
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runToEnd(argv, env, files_.path());
  }

  // A parse error is recorded without ending the test, so the caller goes on with the value it got
  // and the raw text appears in the failure message.
  static Json parse(const std::string& text) {
    std::string error;
    Json value = Json::parse(text, &error);
    EXPECT_TRUE(error.empty()) << error << "\n" << text;
    return value;
  }

  // The qualified name matters: inside the fixture a plain readFile would find this member and
  // call itself.
  static std::string readFile(const fs::path& file) { return lum::test::readFile(file); }

  lum::test::TempHome home_;
  lum::test::TempDir files_;
};

TEST_F(SmokeRunTest, AWorkingBuildPassesEveryProbe) {
  const fs::path reportFile = files_.path() / "report.json";
  // Any value but "1" leaves the clipboard alone.
  const Run smoke =
      run({"--smoke"}, {"LUM_SMOKE_OUT=" + reportFile.string(), "LUM_SMOKE_PASTEBOARD=yes"});
  ASSERT_EQ(smoke.exitCode(), 0) << smoke.status << smoke.log;
  // The file holds the same report as standard output, less the newline that ends the printed
  // line.
  EXPECT_EQ(smoke.stdout, readFile(reportFile) + "\n");
  const Json report = parse(smoke.stdout);

  std::vector<std::string> keys;
  for (const auto& [key, value] : report.members()) keys.push_back(key);
  // The whole list is compared in order, so a new or renamed top-level key has to be entered here.
  // clipboardPasteboard and navMenu are absent because this run does not ask for them;
  // PasteboardRunCopiesTheProbeImage does.
  EXPECT_EQ(keys, (std::vector<std::string>{"appHtmlLength", "bodyText", "bridge", "error", "href",
                                            "localLane", "localStorageOk", "origin", "readyState",
                                            "title", "url", "webLoaded"}));
  EXPECT_TRUE(report["webLoaded"].asBool());
  EXPECT_EQ(report["url"].asString(), "lum://app/");
  EXPECT_EQ(report["error"].asString(), "");
  EXPECT_TRUE(report["localStorageOk"].asBool());
  EXPECT_NE(report["bodyText"].asString().find("栗汐选片"), std::string::npos);

  const Json& lane = report["localLane"];
  EXPECT_EQ(lane.path("ok.status").asInt(), 200) << lane.dump();
  // The probe image is 70 bytes long and 1 by 1 pixel; the same 70 bytes are expected again from
  // convertFileSrcFetch below.
  EXPECT_EQ(lane.path("ok.bytes").asInt(), 70) << lane.dump();
  EXPECT_EQ(lane.path("denied.status").asInt(), 403) << lane.dump();
  EXPECT_TRUE(lane.path("img.loaded").asBool()) << lane.dump();
  EXPECT_EQ(lane.path("img.width").asInt(), 1);
  EXPECT_EQ(lane.path("img.height").asInt(), 1);

  const Json& bridge = report["bridge"];
  EXPECT_TRUE(bridge["injected"].asBool()) << bridge.dump();
  EXPECT_TRUE(bridge.path("unknownMethod.rejected").asBool()) << bridge.dump();
  EXPECT_EQ(bridge.path("unknownMethod.code").asString(), "METHOD_NOT_FOUND");
  // The fallback true is the value that fails the check, so a missing field cannot pass for a
  // refusal.
  EXPECT_FALSE(bridge.path("readFileBase64Denied.ok").asBool(true)) << bridge.dump();
  EXPECT_EQ(bridge.path("readFileBase64Denied.code").asString(), "HANDLER_ERROR");
  EXPECT_FALSE(bridge.path("rawPreviewDenied.ok").asBool(true)) << bridge.dump();
  EXPECT_EQ(bridge.path("rawPreviewDenied.code").asString(), "HANDLER_ERROR");
  EXPECT_TRUE(bridge.path("cacheRoot.matchesCacheDir").asBool()) << bridge.dump();
  EXPECT_EQ(bridge.path("convertFileSrcFetch.status").asInt(), 200) << bridge.dump();
  EXPECT_EQ(bridge.path("convertFileSrcFetch.bytes").asInt(), 70);
  EXPECT_TRUE(bridge.path("listDirectory.hasProbe").asBool()) << bridge.dump();
  // Base64 turns each started group of 3 bytes into 4 characters: 70 bytes make 24 groups, hence
  // 96.
  EXPECT_EQ(bridge.path("readFileBase64.length").asInt(), 96) << bridge.dump();
  EXPECT_TRUE(bridge.path("rawPreview.isJpegDataUrl").asBool()) << bridge.dump();
  // Null, as LUM_SMOKE_PASTEBOARD was not "1"; with "1" the same key holds the handler's reply.
  EXPECT_TRUE(bridge["clipboard"].isNull());
  EXPECT_TRUE(bridge["openCacheRoot"].isNull());
  EXPECT_TRUE(bridge.path("localhostReachable.ok").asBool()) << bridge.dump();
  EXPECT_TRUE(bridge.path("clientIdentity.ok").asBool()) << bridge.dump();
  EXPECT_EQ(bridge.path("clientIdentity.version").asString(), lum::build::kVersion);
  EXPECT_TRUE(bridge.path("discoverPhotoServer.ok").asBool()) << bridge.dump();
  // Nothing serves the photo server's port inside the test's network.
  EXPECT_EQ(bridge.path("discoverPhotoServer.count").asInt(-1), 0) << bridge.dump();
  EXPECT_TRUE(bridge.path("photoServerHttp.error").isString()) << bridge.dump();
  // The probe files are gone again.
  EXPECT_TRUE(fs::is_empty(lum::defaultCacheDir()));
}

TEST_F(SmokeRunTest, PasteboardRunCopiesTheProbeImage) {
  // An unwritable report path still prints the report and exits normally.
  const Run smoke =
      run({"--smoke"}, {"LUM_SMOKE_OUT=" + (files_.path() / "missing/r.json").string(),
                        "LUM_SMOKE_PASTEBOARD=1", "LUM_SMOKE_NAV_MENU=订单"});
  ASSERT_EQ(smoke.exitCode(), 0) << smoke.status << smoke.log;
  const Json report = parse(smoke.stdout);
  EXPECT_TRUE(report.path("clipboardPasteboard.pasteboardHasPng").asBool()) << smoke.stdout;
  EXPECT_TRUE(report.path("clipboardPasteboard.reply.ok").asBool()) << smoke.stdout;
  EXPECT_EQ(report.path("bridge.clipboard.reply.id").asInt(), 990001);
  // The bundled page has no navigation menu.
  EXPECT_FALSE(report.path("navMenu.found").asBool(true)) << report["navMenu"].dump();
  // Even when no menu is found, items is still an array.
  EXPECT_TRUE(report.path("navMenu.menu.items").isArray()) << report["navMenu"].dump();
}

TEST_F(SmokeRunTest, AnUnwritableCacheLeavesTheLocalLaneOut) {
  // The home "folder" is a file: no application directory can be made.
  const fs::path home = files_.writeFile("home-is-a-file");
  const Run smoke = run({"--smoke"}, {"HOME=" + home.string()});
  // An unusable cache is no failure of the run: the exit code stays 0 and the bridge is still
  // injected, while the directory listing reports an error.
  ASSERT_EQ(smoke.exitCode(), 0) << smoke.status << smoke.log;
  const Json report = parse(smoke.stdout);
  // The key is left out altogether, which has() tells apart from a null value.
  EXPECT_FALSE(report.has("localLane")) << smoke.stdout;
  EXPECT_TRUE(report.path("bridge.injected").asBool()) << smoke.stdout;
  EXPECT_FALSE(report.path("bridge.listDirectory.ok").asBool(true)) << smoke.stdout;
}

TEST_F(SmokeRunTest, WithoutTheBundledPageTheRunFails) {
  // A copy of the binary whose resource folder has no page; the report goes
  // to the working directory.
  const fs::path binary = files_.makeDir("app/bin") / "lum-selection";
  fs::copy_file(LUM_SELECTION_BINARY, binary);
  // Only the folder is made, with no selection.html in it, which is the file the expected error
  // names.
  files_.makeDir("app/share/lum-selection/web");
  const Run smoke = run({"--smoke"}, {}, binary.string());
  EXPECT_EQ(smoke.exitCode(), 1) << smoke.status << smoke.log;
  const Json report = parse(smoke.stdout);
  // With no LUM_SMOKE_OUT the report file is called last-smoke.json, and it matches the printed
  // report even though the run failed.
  EXPECT_EQ(smoke.stdout, readFile(files_.path() / "last-smoke.json") + "\n");
  EXPECT_FALSE(report["webLoaded"].asBool(true));
  EXPECT_EQ(report["error"].asString(), "包内缺少 Resources/web/selection.html");
  // The fallback -1 makes sure that the 0 was really reported.
  EXPECT_EQ(report["appHtmlLength"].asInt(-1), 0);
  EXPECT_TRUE(report.path("bridge.error").isString()) << smoke.stdout;
}

TEST_F(SmokeRunTest, CheckUpdatePrintsOneLineWithoutADisplay) {
  httplib::Server server;
  server.Get("/latest.json", [](const httplib::Request&, httplib::Response& response) {
    // The quotes inside the URL have to come out escaped again in the printed line, and sha256 is
    // not printed at all.
    response.set_content(R"({"version":"99.0","url":"https://x/\"a\".tar.gz","sha256":"s"})",
                         "application/json");
  });
  // Binding comes before the thread starts, so the port is known when the URL is built.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/latest.json";

  struct Case {
    std::string manifestURL;
    std::string line;
  } cases[] = {
      {url, R"({"result":"available","version":"99.0","url":"https://x/\"a\".tar.gz"})"},
      {"", R"({"result":"failed","message":"更新清单地址无效"})"},
  };
  for (const Case& c : cases) {
    const Run check =
        run({"--check-update"}, {"DISPLAY=", "LUM_UPDATE_MANIFEST_URL=" + c.manifestURL});
    // A failed check also exits with 0; only the printed line tells the outcomes apart. These stay
    // EXPECT: an ASSERT would return with the serving thread still joinable, and its destructor
    // would then end the whole test program.
    EXPECT_EQ(check.exitCode(), 0) << check.status << check.log;
    EXPECT_EQ(check.stdout, c.line + "\n") << check.log;
  }
  // stop() makes listen_after_bind return; without it join would wait forever.
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace lum::mac::test
