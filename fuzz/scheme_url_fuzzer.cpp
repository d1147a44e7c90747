// A URL the web view asks the lum:// scheme for: whatever the page (or a
// page that got into the view) asks, a file is served only from the bundled
// page's folder or from inside a folder the person granted, wherever the
// links there lead.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fixture_files.h"
#include "lum_host.h"
#include "scheme/scheme_router.h"

namespace {

namespace fs = std::filesystem;

// Fixed, so that the seed corpus can name its files.
const fs::path kScratch = "/tmp/lum-fuzz-scheme";

// The page, a granted folder with a photo, and beside them a secret that
// links in the granted folder point at.
struct Fixture {
  Fixture() {
    fs::remove_all(kScratch);
    lum::fuzz::writeFixtureFile(kScratch / "web/selection.html", "<!doctype html>");
    lum::fuzz::writeFixtureFile(kScratch / "web/js/app.js", "export {};");
    lum::fuzz::writeFixtureFile(kScratch / "granted/a.jpg", "photo");
    lum::fuzz::writeFixtureFile(kScratch / "secret/key.txt", "secret");
    fs::create_symlink(kScratch / "secret/key.txt", kScratch / "granted/link.jpg");
    fs::create_directory_symlink(kScratch / "secret", kScratch / "granted/out");
    host = lum_host_create((kScratch / "host").c_str(), nullptr, nullptr);
    lum_session_roots_add(host, (kScratch / "granted").c_str());
  }
  lum_host* host;
};

bool isInside(const fs::path& file, const fs::path& folder) {
  const auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return end == folder.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture;
  static const lum::mac::SchemeRouter router(kScratch / "web", fixture.host);
  const lum::mac::SchemeResponse response = router.respond(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!response.file.valid()) return 0;
  std::error_code error;
  const fs::path served = fs::read_symlink("/proc/self/fd/" + std::to_string(response.file.get()), error);
  if (error || !(isInside(served, kScratch / "web") || isInside(served, kScratch / "granted"))) std::abort();
  return 0;
}
