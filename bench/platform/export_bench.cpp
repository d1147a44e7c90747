// export_selected_photos through the C interface, in rounds on a warm page
// cache, each run into an empty folder after a sync:
// - 100 local photos of 25 MB into a folder on the same file system against
//   GNU cp of the same files (goal: at most 1.5x the wall time), and cp
//   against a bare copy_file_range loop;
// - 100 "zet-photo://raw/" photos of 5 MB from lum-photo-server on loopback
//   against the cache benchmark's libcurl floor fetching the same URLs
//   (goal: at most 1.2x);
// - the growth of peak memory while exporting (goal: at most the largest
//   photo plus 20 MB).
//   export_bench [rounds]
#include <fcntl.h>
#include <sys/stat.h>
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
#include "photo_http.h"
#include "photo_server_process.h"
#include "photo_server_urls.h"
#include "rounds.h"

namespace {

namespace fs = std::filesystem;
using lum::bench::Contender;
using lum::bench::Sample;

constexpr int kLocalPhotos = 100;
constexpr std::size_t kLocalPhotoBytes = 25 * lum::kMiB;
constexpr int kServerPhotos = 100;
constexpr std::size_t kServerPhotoBytes = 5 * lum::kMiB;
constexpr long kMemoryAllowanceKib = 20 * 1024;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "export_bench: %s\n", message.c_str());
  std::exit(1);
}

std::vector<fs::path> writePhotos(const fs::path& folder, int count, std::size_t bytes) {
  fs::create_directories(folder);
  std::mt19937_64 generator(7);
  std::string content(bytes, '\0');
  for (char& byte : content) byte = static_cast<char>(generator());
  std::vector<fs::path> photos;
  for (int i = 0; i < count; ++i) {
    photos.push_back(folder / ("IMG_" + std::to_string(1000 + i) + ".CR3"));
    // Each photo differs, so no file system could share blocks between them.
    content[0] = static_cast<char>(i);
    std::ofstream(photos.back(), std::ios::binary).write(content.data(), static_cast<std::streamsize>(bytes));
  }
  return photos;
}

struct ExportItem {
  std::string source;
  std::string fileName;
};

std::string exportParams(const std::vector<ExportItem>& photos, const fs::path& target, const std::string& serverUrl) {
  lum::Json items = lum::Json::array();
  for (const ExportItem& photo : photos) {
    lum::Json item = lum::Json::object();
    item.set("source_path", lum::Json(photo.source));
    item.set("product_name", lum::Json("精修"));
    item.set("file_name", lum::Json(photo.fileName));
    items.push(std::move(item));
  }
  lum::Json params = lum::Json::object();
  params.set("targetDir", lum::Json(target.string()));
  params.set("items", std::move(items));
  params.set("photoServerUrl", lum::Json(serverUrl));
  params.set("photoServerToken", lum::Json(""));
  return params.dump();
}

// The floor of a copy on one file system: the kernel copies every byte.
void copyFileRangeLoop(const std::vector<fs::path>& photos, const fs::path& target) {
  fs::create_directories(target);
  for (const fs::path& photo : photos) {
    const int in = open(photo.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open((target / photo.filename()).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) die("cannot open " + photo.string());
    while (copy_file_range(in, nullptr, out, nullptr, lum::kGiB, 0) > 0) {
    }
    close(in);
    close(out);
  }
}

struct OursRun {
  Sample time;
  long peakGrowthKib = 0;
};

// One export into an emptied `target`, with how far it raised this
// process's peak resident memory.
OursRun measureOurs(const lum::bench::BenchHost& host, const std::string& params, const fs::path& target,
                    const std::string& lastFileName) {
  // Resets the peak (Linux 4.0 and later).
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = lum::bench::statusKib("VmRSS:");
  OursRun run;
  run.time = lum::bench::timeHere([&] { host.Call("export_selected_photos", params); });
  run.peakGrowthKib = lum::bench::statusKib("VmHWM:") - before;
  if (!fs::is_regular_file(target / "精修" / lastFileName)) die("the export wrote nothing");
  return run;
}

// Every run starts from an empty target with nothing left to write back.
void runFromEmptyTarget(int rounds, const fs::path& target, std::vector<Contender>& contenders) {
  lum::bench::runRounds(rounds, contenders, [&] {
    fs::remove_all(target);
    sync();
  });
}

void printMemory(const char* what, long peakGrowthKib, std::size_t largestPhoto) {
  const long allowanceKib = static_cast<long>(largestPhoto / lum::kKiB) + kMemoryAllowanceKib;
  std::printf("  peak memory growth while exporting %s: %ld KiB (goal <= %ld KiB: the largest photo + 20 MB)\n",
              what, peakGrowthKib, allowanceKib);
}

void benchLocal(int rounds, const fs::path& dir) {
  const std::vector<fs::path> photos = writePhotos(dir / "photos", kLocalPhotos, kLocalPhotoBytes);
  std::vector<ExportItem> items;
  std::vector<std::string> cp{"cp"};
  for (const fs::path& photo : photos) {
    items.push_back({photo.string(), photo.filename().string()});
    cp.push_back(photo.string());
  }
  const fs::path target = dir / "out";
  cp.push_back(target.string());
  const std::string params = exportParams(items, target, "");
  const std::string lastName = photos.back().filename().string();

  const lum::bench::BenchHost host(dir / "host", dir);
  // Ours once to warm the page cache for every contender.
  measureOurs(host, params, target, lastName);
  long peakGrowthKib = 0;
  std::vector<Contender> contenders{
      {[&] {
         const OursRun run = measureOurs(host, params, target, lastName);
         peakGrowthKib = std::max(peakGrowthKib, run.peakGrowthKib);
         return run.time;
       }, {}},
      {[&] {
         fs::create_directories(target);
         return lum::bench::timeCommand(cp);
       }, {}},
      {[&] { return lum::bench::timeHere([&] { copyFileRangeLoop(photos, target); }); }, {}},
  };
  runFromEmptyTarget(rounds, target, contenders);

  lum::bench::printRatio("export_selected_photos of 100 local photos of 25 MB", "ours", contenders[0].samples, "cp",
                         contenders[1].samples, "<= 1.50");
  lum::bench::printRatio("cp against the kernel's copy", "cp", contenders[1].samples, "copy_file_range loop",
                         contenders[2].samples, "for reference");
  printMemory("local photos", peakGrowthKib, kLocalPhotoBytes);
}

void benchServer(int rounds, const fs::path& dir) {
  const std::vector<fs::path> photos = writePhotos(dir / "served" / "B1" / "L1", kServerPhotos, kServerPhotoBytes);
  lum::test::PhotoServerProcess::Options options;
  options.photos = dir / "served";
  options.control = false;
  const lum::test::PhotoServerProcess server(options);
  const lum::mac::PhotoHttpResult manifest =
      lum::mac::PhotoHttpGet(lum::photoManifestUrl(server.baseUrl(), "B1", "L1"), "", 60);
  const lum::Json listed = lum::Json::parse(manifest.body, nullptr)["photos"];
  if (listed.size() != kServerPhotos) die("the manifest lists " + std::to_string(listed.size()) + " photos");

  const fs::path target = dir / "out";
  const fs::path floorList = dir / "floor-list.txt";
  std::vector<ExportItem> items;
  {
    std::ofstream list(floorList);
    for (const lum::Json& photo : listed.items()) {
      const std::string fileName = photo["fileName"].asString();
      items.push_back({photo["rawUri"].asString(), fileName});
      list << lum::photoFileUrl(server.baseUrl(), photo["photoId"].asString(), "raw") << '\t'
           << (target / fileName).string() << '\n';
    }
  }
  const std::string params = exportParams(items, target, server.baseUrl());
  const std::vector<std::string> floor{LUM_CURL_FLOOR_BINARY, floorList.string()};

  const lum::bench::BenchHost host(dir / "host", dir);
  measureOurs(host, params, target, items.back().fileName);
  long peakGrowthKib = 0;
  std::vector<Contender> contenders{
      {[&] {
         const OursRun run = measureOurs(host, params, target, items.back().fileName);
         peakGrowthKib = std::max(peakGrowthKib, run.peakGrowthKib);
         return run.time;
       }, {}},
      {[&] {
         fs::create_directories(target);
         return lum::bench::timeCommand(floor);
       }, {}},
  };
  runFromEmptyTarget(rounds, target, contenders);

  lum::bench::printRatio("export_selected_photos of 100 photo-server photos of 5 MB", "ours", contenders[0].samples,
                         "libcurl floor", contenders[1].samples, "<= 1.20");
  printMemory("photo-server photos", peakGrowthKib, kServerPhotoBytes);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path dir = lum::bench::makeScratchDir("export-bench");
  std::printf("export, %d rounds\n", rounds);
  benchLocal(rounds, dir / "local");
  benchServer(rounds, dir / "server");
  fs::remove_all(dir);
  return 0;
}
