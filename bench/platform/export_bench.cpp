// export_selected_photos through the C interface, in rounds on a warm page
// cache, each run into an empty folder after a sync:
// - 100 local photos of 25 MB into a folder on the same file system against
//   GNU cp of the same files (goal: at most 1.5x the wall time), and cp
//   against a bare copy_file_range loop;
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

namespace {

namespace fs = std::filesystem;
using lum::bench::Sample;

constexpr int kLocalPhotos = 100;
constexpr std::size_t kLocalPhotoBytes = 25 * lum::kMiB;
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

std::string exportParams(const std::vector<std::string>& sources, const fs::path& target) {
  lum::Json items = lum::Json::array();
  for (const std::string& source : sources) {
    lum::Json item = lum::Json::object();
    item.set("source_path", lum::Json(source));
    item.set("product_name", lum::Json("精修"));
    item.set("file_name", lum::Json(fs::path(source).filename().string()));
    items.push(std::move(item));
  }
  lum::Json params = lum::Json::object();
  params.set("targetDir", lum::Json(target.string()));
  params.set("items", std::move(items));
  params.set("photoServerUrl", lum::Json(""));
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

// One export, with how far it raised this process's peak resident memory.
OursRun measureOurs(const lum::bench::BenchHost& host, const std::string& params, const fs::path& target) {
  // Resets the peak (Linux 4.0 and later).
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = lum::bench::statusKib("VmRSS:");
  OursRun run;
  run.time = lum::bench::timeHere([&] { host.Call("export_selected_photos", params); });
  run.peakGrowthKib = lum::bench::statusKib("VmHWM:") - before;
  if (!fs::is_regular_file(target / "精修" / "IMG_1099.CR3")) die("the export wrote nothing");
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path dir = lum::bench::makeScratchDir("export-bench");
  const std::vector<fs::path> photos = writePhotos(dir / "photos", kLocalPhotos, kLocalPhotoBytes);
  std::vector<std::string> sources;
  for (const fs::path& photo : photos) sources.push_back(photo.string());
  const fs::path target = dir / "out";
  const std::string params = exportParams(sources, target);
  std::vector<std::string> cp{"cp"};
  cp.insert(cp.end(), sources.begin(), sources.end());
  cp.push_back(target.string());

  const lum::bench::BenchHost host(dir / "host", dir);
  // Ours once to warm the page cache for every contender; then each round
  // starts with another contender, so none always follows the same one.
  measureOurs(host, params, target);
  std::vector<Sample> oursRuns, cpRuns, kernelRuns;
  long peakGrowthKib = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 3; ++turn) {
      fs::remove_all(target);
      sync();
      switch ((round + turn) % 3) {
        case 0: {
          const OursRun run = measureOurs(host, params, target);
          oursRuns.push_back(run.time);
          peakGrowthKib = std::max(peakGrowthKib, run.peakGrowthKib);
          break;
        }
        case 1:
          fs::create_directories(target);
          cpRuns.push_back(lum::bench::timeCommand(cp));
          break;
        default:
          kernelRuns.push_back(lum::bench::timeHere([&] { copyFileRangeLoop(photos, target); }));
          break;
      }
    }
  }

  std::printf("export, %d rounds\n", rounds);
  lum::bench::printRatio("export_selected_photos of 100 local photos of 25 MB", "ours", oursRuns, "cp", cpRuns,
                         "<= 1.50");
  lum::bench::printRatio("cp against the kernel's copy", "cp", cpRuns, "copy_file_range loop", kernelRuns,
                         "for reference");
  const long allowanceKib = static_cast<long>(kLocalPhotoBytes / lum::kKiB) + kMemoryAllowanceKib;
  std::printf("peak memory growth while exporting local photos: %ld KiB (goal <= %ld KiB: the largest photo + 20 MB)\n",
              peakGrowthKib, allowanceKib);
  fs::remove_all(dir);
  return 0;
}
