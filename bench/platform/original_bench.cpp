// fetch_photo_original through the C interface: one original of 100 MB
// from lum-photo-server on loopback into the order line's originals/
// folder, against the cache benchmark's libcurl floor fetching the same
// URL into a file there (goal: at most 1.2x the wall time), in alternating
// rounds, each from an emptied folder after a sync; then the same call
// once the original is kept, for reference.
//   original_bench [rounds]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_host.h"
#include "byte_units.h"
#include "command_timer.h"
#include "json.h"
#include "photo_cache.h"
#include "photo_http.h"
#include "photo_server_process.h"
#include "photo_server_urls.h"
#include "rounds.h"

namespace {

namespace fs = std::filesystem;
using lum::bench::Contender;

constexpr std::size_t kOriginalBytes = 100 * lum::kMiB;
constexpr char kFileName[] = "IMG_1000.CR3";

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "original_bench: %s\n", message.c_str());
  std::exit(1);
}

void writeOriginal(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::mt19937_64 generator(7);
  std::string content(kOriginalBytes, '\0');
  for (char& byte : content) byte = static_cast<char>(generator());
  std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

lum::Json servedPhoto(const std::string& serverUrl) {
  const lum::mac::PhotoHttpResult manifest = lum::mac::PhotoHttpGet(lum::photoManifestUrl(serverUrl, "B1", "L1"), "", 60);
  const lum::Json listed = lum::Json::parse(manifest.body, nullptr)["photos"];
  if (listed.size() != 1) die("the manifest lists " + std::to_string(listed.size()) + " photos");
  return listed.at(0);
}

// The order line as the cache would have left it: its index and the
// photo's preview (the loupe's photo is always cached).
fs::path cacheLine(const fs::path& cacheRoot, const lum::Json& served) {
  const fs::path orderDir = lum::cacheOrderDir(cacheRoot, "7", "B1", "L1", 1);
  const fs::path preview = orderDir / "preview" / kFileName;
  fs::create_directories(preview.parent_path());
  std::ofstream(preview) << "preview";
  lum::PhotoCacheIndex index;
  index.tenantId = "7";
  index.orderId = "B1";
  index.orderLineId = "L1";
  lum::PhotoCacheIndexPhoto& photo = index.photos.emplace_back();
  photo.photoId = served["photoId"].asString();
  photo.fileName = kFileName;
  photo.localPreviewPath = preview.string();
  photo.fileSize = served["fileSize"].asInt();
  std::string error;
  if (!lum::writeCacheIndex(orderDir, index, &error)) die(error);
  return orderDir;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const fs::path dir = lum::bench::makeScratchDir("original-bench");
  writeOriginal(dir / "served" / "B1" / "L1" / kFileName);
  lum::test::PhotoServerProcess::Options options;
  options.photos = dir / "served";
  options.control = false;
  const lum::test::PhotoServerProcess server(options);
  const lum::Json served = servedPhoto(server.baseUrl());

  const lum::bench::BenchHost host(dir / "host", dir);
  const fs::path cacheRoot = lum::Json::parse(host.Answer("get_photo_cache_root_dir", "{}"), nullptr).asString();
  const fs::path originals = cacheLine(cacheRoot, served) / "originals";
  const fs::path original = originals / kFileName;
  const std::string params = R"({"payload":{"tenantId":"7","orderId":"B1","orderLineId":"L1","photoId":")" +
                             served["photoId"].asString() + R"(","serverUrl":")" + server.baseUrl() +
                             R"(","serverToken":""}})";
  const fs::path floorList = dir / "floor-list.txt";
  std::ofstream(floorList) << lum::photoFileUrl(server.baseUrl(), served["photoId"].asString(), "original") << '\t'
                           << original.string() << '\n';
  const std::vector<std::string> floor{LUM_CURL_FLOOR_BINARY, floorList.string()};

  std::printf("fetch_photo_original of one original of %zu MB, %d rounds\n", kOriginalBytes / lum::kMiB, rounds);
  const auto fetch = [&] { return lum::bench::timeHere([&] { host.Call("fetch_photo_original", params); }); };
  // Once to warm the server's page cache for both contenders.
  fetch();
  std::vector<Contender> contenders{
      {fetch, {}},
      {[&] {
         fs::create_directories(originals);
         return lum::bench::timeCommand(floor);
       }, {}},
  };
  lum::bench::runRounds(rounds, contenders, [&] {
    fs::remove_all(originals);
    sync();
  });
  if (fs::file_size(original) != kOriginalBytes) die("the original was not fetched whole");
  lum::bench::printRatio("fetch_photo_original of a 100 MB original", "ours", contenders[0].samples,
                         "libcurl floor", contenders[1].samples, "<= 1.20");

  fs::remove_all(originals);
  fetch();
  std::vector<lum::bench::Sample> kept;
  for (int i = 0; i < rounds; ++i) kept.push_back(fetch());
  std::printf("  the original kept, answered from the folder: %.2f ms (median)\n",
              lum::bench::median(kept, &lum::bench::Sample::wall) * 1000);
  fs::remove_all(dir);
  return 0;
}
