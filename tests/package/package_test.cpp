/*
 * Checks the built Debian package from the outside with dpkg-deb: its file listing, its control
 * fields, and a smoke run of the binary from an extracted tree. The expected listing is a short
 * fixed table plus whatever the web source folder holds at the time of the run. A new web file
 * therefore needs no change here, while another newly packaged file has to be added to the table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "json.h"
#include "temp_dir.h"

namespace lum::mac::test {
namespace {

namespace fs = std::filesystem;

// The product package (made by the package_build fixture) as a studio gets it.
class PackageTest : public ::testing::Test {
 protected:
  FinishedRun run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    return runToEnd(argv, env, files_.path());
  }

  lum::test::TempHome home_;
  lum::test::TempDir files_;
};

struct Entry {
  std::string mode;
  std::string owner;
};

// `dpkg-deb -c` lines: mode, owner, size, date, time, path.
std::map<std::string, Entry> parseListing(const std::string& listing) {
  std::map<std::string, Entry> entries;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Entry entry;
    std::string size, date, time, path;
    // Each field ends at white space. A link's line goes on with an arrow and its target, which
    // are dropped here, but its mode still begins with `l`.
    fields >> entry.mode >> entry.owner >> size >> date >> time >> path;
    entries[path] = entry;
  }
  return entries;
}

// What the installed application needs, as the package lists it.
std::map<std::string, std::string> expectedFiles() {
  std::map<std::string, std::string> files = {
      {"./usr/bin/lum-selection", "-rwxr-xr-x"},
      {"./usr/share/applications/com.lumixi.selection.desktop", "-rw-r--r--"},
      {"./usr/share/doc/lum-selection/copyright", "-rw-r--r--"},
      {"./usr/share/icons/hicolor/scalable/apps/com.lumixi.selection.svg", "-rw-r--r--"},
      {"./usr/share/metainfo/com.lumixi.selection.metainfo.xml", "-rw-r--r--"},
  };
  const fs::path web = LUM_WEB_SOURCE;
  for (const auto& entry : fs::recursive_directory_iterator(web)) {
    if (!entry.is_regular_file()) continue;
    // The path below the web folder is kept: `js/a.js` there is expected as
    // `./usr/share/lum-selection/web/js/a.js`.
    files["./usr/share/lum-selection/web/" + fs::relative(entry.path(), web).string()] = "-rw-r--r--";
  }
  return files;
}

TEST_F(PackageTest, HoldsTheApplicationAndNothingElse) {
  const FinishedRun listing = run({"dpkg-deb", "-c", LUM_PACKAGE_FILE});
  ASSERT_EQ(listing.exitCode(), 0) << listing.log;
  std::map<std::string, std::string> files;
  for (const auto& [path, entry] : parseListing(listing.stdout)) {
    EXPECT_EQ(entry.owner, "root/root") << path;
    // Directories are checked on the spot and left out of `files`, since expectedFiles() names
    // none. Everything else goes into the comparison with its mode, so a link fails there even
    // under an expected path.
    if (entry.mode[0] == 'd') {
      EXPECT_EQ(entry.mode, "drwxr-xr-x") << path;
    } else {
      files[path] = entry.mode;
    }
  }
  // No build-tree leftovers, no tests, no developer tools, no links.
  EXPECT_EQ(files, expectedFiles());
}

TEST_F(PackageTest, ControlFieldsComeFromTheBuild) {
  // Asked for several fields, dpkg-deb puts the name before each value, which the searches below
  // count on.
  const FinishedRun fields = run({"dpkg-deb", "-f", LUM_PACKAGE_FILE, "Package", "Version", "Depends"});
  ASSERT_EQ(fields.exitCode(), 0) << fields.log;
  EXPECT_NE(fields.stdout.find("Package: lum-selection\n"), std::string::npos) << fields.stdout;
  // The closing newline makes this match the whole version: an expected 1.2 is not found in a line
  // that says 1.2.1.
  EXPECT_NE(fields.stdout.find("Version: " LUM_PACKAGE_VERSION "\n"), std::string::npos)
      << fields.stdout;
  // Computed from the binary's libraries.
  EXPECT_NE(fields.stdout.find("libwebkit2gtk-4.1-0"), std::string::npos) << fields.stdout;
  EXPECT_NE(fields.stdout.find("libvips42"), std::string::npos) << fields.stdout;
}

TEST_F(PackageTest, ExtractedApplicationFindsItsPageAndPassesTheSmokeRun) {
  const fs::path root = files_.makeDir("root");
  const FinishedRun extract = run({"dpkg-deb", "-x", LUM_PACKAGE_FILE, root.string()});
  ASSERT_EQ(extract.exitCode(), 0) << extract.log;

  // The page can only come from the extracted tree: the binary looks for it
  // beside its own folder.
  const fs::path report = files_.path() / "report.json";
  // The report travels by a file named in the environment, so the program's own output stays free
  // to explain a failure.
  const FinishedRun smoke = run({(root / "usr/bin/lum-selection").string(), "--smoke"},
                        {"LUM_SMOKE_OUT=" + report.string()});
  // Must hold before the report is read, as a run that failed may not have written one.
  ASSERT_EQ(smoke.exitCode(), 0) << smoke.log;
  std::string error;
  const Json result = Json::parse(lum::test::readFile(report), &error);
  ASSERT_TRUE(error.empty()) << error << smoke.stdout;
  EXPECT_TRUE(result["webLoaded"].asBool()) << smoke.stdout;
  EXPECT_EQ(result["url"].asString(), "lum://app/");
  EXPECT_EQ(result["error"].asString(), "");
  EXPECT_EQ(result.path("localLane.ok.status").asInt(), 200) << smoke.stdout;
  EXPECT_TRUE(result.path("bridge.injected").asBool()) << smoke.stdout;
  EXPECT_EQ(result.path("bridge.unknownMethod.code").asString(), "METHOD_NOT_FOUND") << smoke.stdout;
  EXPECT_TRUE(result.path("bridge.cacheRoot.matchesCacheDir").asBool()) << smoke.stdout;
}

}  // namespace
}  // namespace lum::mac::test
