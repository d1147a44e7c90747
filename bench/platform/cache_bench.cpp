// Caching one order line of 200 photos (about 300 KB preview and 30 KB
// thumbnail each) from lum-photo-server on loopback, in alternating rounds:
// - start_photo_cache_tasks with the sync off against a floor program that
//   fetches the same 400 URLs one after the other with libcurl, a new easy
//   handle per URL, into files (goal: at most 1.15x the wall time);
// - the same with the sync on (the stand-in logging every request) against
//   the sync off (goal: at most 1.5x); a synced run ends once the order
//   service has had the task's last state;
// - the peak memory the runs add to the process (goal: at most 20 MB).
//   cache_bench [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_host.h"
#include "command_timer.h"
#include "imageio/vips_support.h"
#include "json.h"
#include "noise_photos.h"
#include "photo_http.h"
#include "photo_server_process.h"
#include "photo_server_urls.h"
#include "rounds.h"
#include "task_host.h"

namespace {

namespace fs = std::filesystem;
using lum::Json;
using lum::bench::Contender;

constexpr int kPhotos = 200;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "cache_bench: %s\n", message.c_str());
  std::exit(1);
}

// "URL<TAB>FILE" for each preview and thumbnail of the line, into `dir`.
fs::path writeFloorList(const std::string& baseUrl, const fs::path& dir) {
  const lum::mac::PhotoHttpResult manifest =
      lum::mac::PhotoHttpGet(lum::photoManifestUrl(baseUrl, "B1", "L1"), "", 30);
  const Json photos = Json::parse(manifest.body, nullptr)["photos"];
  if (photos.size() != kPhotos) die("the manifest lists " + std::to_string(photos.size()) + " photos");
  const fs::path list = dir / "floor-list.txt";
  std::ofstream out(list);
  for (const char* kind : {"preview", "thumb"}) {
    fs::create_directories(dir / "floor" / kind);
    for (const Json& photo : photos.items()) {
      const std::string id = photo["photoId"].asString();
      out << lum::photoFileUrl(baseUrl, id, kind) << '\t' << (dir / "floor" / kind / (id + ".jpg")).string() << '\n';
    }
  }
  return list;
}

std::uint64_t folderBytes(const fs::path& dir) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// Resets the peak resident size to the current one.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (!lum::mac::StartVips()) die("libvips did not start");
  const fs::path dir = lum::bench::makeScratchDir("cache-bench");
  lum::bench::writeNoisePhotos(dir / "photos" / "B1" / "L1", kPhotos, 4);

  lum::test::PhotoServerProcess::Options options;
  options.photos = dir / "photos";
  options.control = false;
  const lum::test::PhotoServerProcess server(options);
  const fs::path list = writeFloorList(server.baseUrl(), dir);
  const std::vector<std::string> floor{LUM_CURL_FLOOR_BINARY, list.string()};

  const lum::bench::TaskHost host(dir / "cache");
  const std::string order = R"("orders":[{"orderId":"B1","orderLineId":"L1"}])";
  const std::string syncOff = R"({"payload":{"serverUrl":")" + server.baseUrl() + R"(",)" + order + "}}";
  const std::string syncOn = R"({"payload":{"serverUrl":")" + server.baseUrl() + R"(","apiBase":")" +
                             server.baseUrl() + R"(/api","accessToken":"t",)" + order + "}}";

  // Warm every contender: the server makes its previews on first request.
  lum::bench::timeCommand(floor);
  host.CacheToEnd(syncOff, false);
  std::printf("cache of %d photos: %.0f KB per photo (preview and thumbnail), %d rounds\n", kPhotos,
              static_cast<double>(folderBytes(dir / "floor")) / kPhotos / 1024, rounds);

  const long rssBefore = lum::bench::statusKib("VmRSS:");
  resetPeakMemory();
  std::vector<double> senderWaits;
  std::vector<Contender> contenders{
      {[&] { return lum::bench::timeCommand(floor); }, {}},
      {[&] { return lum::bench::timeHere([&] { host.CacheToEnd(syncOff, false); }); }, {}},
      {[&] { return lum::bench::timeHere([&] { senderWaits.push_back(host.CacheToEnd(syncOn, true)); }); }, {}},
  };
  lum::bench::runRounds(rounds, contenders);
  const long peakGrowthKib = lum::bench::statusKib("VmHWM:") - rssBefore;

  const std::vector<lum::bench::Sample>& offRuns = contenders[1].samples;
  lum::bench::printRatio("cache 200 photos, sync off", "ours", offRuns, "libcurl floor", contenders[0].samples,
                         "<= 1.15");
  lum::bench::printRatio("cache 200 photos", "sync on", contenders[2].samples, "sync off", offRuns, "<= 1.50");
  std::printf("  of a synced run, the wait for the sync after the worker ended: %.1f ms\n",
              lum::bench::median(senderWaits) * 1e3);
  std::printf("  peak memory growth during the runs: %.1f MB (goal <= 20 MB)\n",
              static_cast<double>(peakGrowthKib) / 1024);
  fs::remove_all(dir);
  return 0;
}
