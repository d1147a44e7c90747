// Caching one order line of 200 photos (about 300 KB preview and 30 KB
// thumbnail each) from lum-photo-server on loopback, in alternating rounds:
// - start_photo_cache_tasks with the sync off against a floor program that
//   fetches the same 400 URLs one after the other with libcurl, a new easy
//   handle per URL, into files (goal: at most 1.15x the wall time);
// - the same with the sync on (the stand-in logging every request) against
//   the sync off (goal: at most 1.5x);
// - the peak memory the runs add to the process (goal: at most 20 MB).
//   cache_bench [rounds]
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_host.h"
#include "byte_units.h"
#include "command_timer.h"
#include "imageio/vips_support.h"
#include "json.h"
#include "photo_http.h"
#include "photo_server_process.h"
#include "photo_server_urls.h"
#include "photo_task.h"
#include "photo_tasks.h"

namespace {

namespace fs = std::filesystem;
using lum::Json;
using lum::bench::Sample;
using lum::mac::VipsImagePtr;

constexpr int kPhotos = 200;
// Each run syncs the task when it starts, when its files are listed, twice
// per photo and at the end, then once per file.
constexpr long kSyncRequestsPerRun = 3 + 2 * kPhotos + kPhotos;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "cache_bench: %s\n", message.c_str());
  std::exit(1);
}

template <typename Operation>
VipsImagePtr run(Operation operation) {
  VipsImage* out = nullptr;
  if (operation(&out) != 0) die(vips_error_buffer());
  return VipsImagePtr(out);
}

// Colour noise in 4-pixel cells: at 1280x852 its JPEG takes about 300 KB and
// its 320 px thumbnail about 30 KB.
void writeNoisePhoto(const fs::path& file) {
  constexpr int kCell = 4;
  constexpr int kWidth = 320;
  constexpr int kHeight = 213;
  VipsImagePtr bands[3];
  for (VipsImagePtr& band : bands) {
    band = run([](VipsImage** out) {
      return vips_gaussnoise(out, kWidth, kHeight, "sigma", 50.0, "mean", 128.0, nullptr);
    });
  }
  VipsImage* raw[] = {bands[0].get(), bands[1].get(), bands[2].get()};
  const VipsImagePtr joined = run([&](VipsImage** out) { return vips_bandjoin(raw, out, 3, nullptr); });
  const VipsImagePtr bytes = run([&](VipsImage** out) { return vips_cast_uchar(joined.get(), out, nullptr); });
  const VipsImagePtr srgb = run([&](VipsImage** out) {
    return vips_copy(bytes.get(), out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
  });
  const VipsImagePtr large = run([&](VipsImage** out) {
    return vips_resize(srgb.get(), out, kCell, "kernel", VIPS_KERNEL_LINEAR, nullptr);
  });
  if (vips_jpegsave(large.get(), file.c_str(), "Q", 80, nullptr) != 0) die(vips_error_buffer());
}

// Counts the lines appended to a file, reading each byte once.
class LineCounter {
 public:
  explicit LineCounter(fs::path file) : file_(std::move(file)) {}
  long count() {
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
      lines_ += std::count(block, block + in.gcount(), '\n');
      offset_ += static_cast<std::uint64_t>(in.gcount());
    }
    return lines_;
  }

 private:
  fs::path file_;
  std::uint64_t offset_ = 0;
  long lines_ = 0;
};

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
  const fs::path photos = dir / "photos" / "B1" / "L1";
  fs::create_directories(photos);
  for (int i = 0; i < kPhotos; ++i) writeNoisePhoto(photos / ("IMG_" + std::to_string(1000 + i) + ".jpg"));

  lum::test::PhotoServerProcess::Options options;
  options.photos = dir / "photos";
  options.control = false;
  const lum::test::PhotoServerProcess server(options);
  const fs::path list = writeFloorList(server.baseUrl(), dir);
  const std::vector<std::string> floor{LUM_CURL_FLOOR_BINARY, list.string()};

  const fs::path cache = dir / "cache";
  std::ofstream(dir / "config.json") << R"({"cacheDir":")" << cache.string() << R"("})";
  const lum::bench::BenchHost host(dir, cache);
  const std::string order = R"("orders":[{"orderId":"B1","orderLineId":"L1"}])";
  const std::string syncOff = R"({"payload":{"serverUrl":")" + server.baseUrl() + R"(",)" + order + "}}";
  const std::string syncOn = R"({"payload":{"serverUrl":")" + server.baseUrl() + R"(","apiBase":")" +
                             server.baseUrl() + R"(/api","accessToken":"t",)" + order + "}}";
  LineCounter syncLines(server.syncLogPath());
  long syncedBefore = 0;
  const auto cacheLine = [&](const std::string& params, bool synced) {
    const std::string id = Json::parse(host.Answer("start_photo_cache_tasks", params), nullptr).at(0).asString();
    // Polled seldom: each look copies the task with its 200 files.
    lum::PhotoTask task;
    lum::PhotoTaskPool& pool = lum::mac::PhotoTaskPoolInstance();
    while (pool.Get(id, &task) && !lum::isTerminalPhotoTaskStatus(task.taskStatus)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (task.taskStatus != lum::kStatusSuccess) die("the cache task ended " + task.taskStatus + ": " + task.message);
    // The run is over once its last sync request has arrived.
    while (synced && syncLines.count() < syncedBefore + kSyncRequestsPerRun) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    syncedBefore = syncLines.count();
    pool.Remove(id);
  };

  // Warm every contender: the server makes its previews on first request.
  lum::bench::timeCommand(floor);
  cacheLine(syncOff, false);
  std::printf("cache of %d photos: %.0f KB per photo (preview and thumbnail), %d rounds\n", kPhotos,
              static_cast<double>(folderBytes(dir / "floor")) / kPhotos / 1024, rounds);

  const long rssBefore = lum::bench::statusKib("VmRSS:");
  resetPeakMemory();
  std::vector<Sample> floorRuns, offRuns, onRuns;
  for (int round = 0; round < rounds; ++round) {
    floorRuns.push_back(lum::bench::timeCommand(floor));
    offRuns.push_back(lum::bench::timeHere([&] { cacheLine(syncOff, false); }));
    onRuns.push_back(lum::bench::timeHere([&] { cacheLine(syncOn, true); }));
  }
  const long peakGrowthKib = lum::bench::statusKib("VmHWM:") - rssBefore;

  lum::bench::printRatio("cache 200 photos, sync off", "ours", offRuns, "libcurl floor", floorRuns, "<= 1.15");
  lum::bench::printRatio("cache 200 photos", "sync on", onRuns, "sync off", offRuns, "<= 1.50");
  std::printf("  peak memory growth during the runs: %.1f MB (goal <= 20 MB)\n",
              static_cast<double>(peakGrowthKib) / 1024);
  fs::remove_all(dir);
  return 0;
}
