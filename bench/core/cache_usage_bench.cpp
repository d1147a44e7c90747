// Wall time of calculateCacheUsage over a generated cache of 200 order
// directories x 100 files, against `du -sb` on the same tree, measured in
// alternating rounds on a warm page cache. Prints the medians and ratios of
// wall time (the goal: at most 1.2) and of CPU time (steadier on a busy
// machine).
//   cache_usage_bench [rounds] [scratch parent directory]
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_timer.h"
#include "photo_cache_usage.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTenants = 4;
constexpr int kOrdersPerTenant = 50;
constexpr int kFilesPerKind = 50;

void writeFile(const fs::path& file, std::size_t bytes) {
  std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

void generateCache(const fs::path& root) {
  for (int t = 0; t < kTenants; ++t) {
    for (int o = 0; o < kOrdersPerTenant; ++o) {
      const fs::path order = root / std::to_string(t + 1) / std::string("O").append(std::to_string(o)).append("_L1_1");
      for (const char* kind : {"preview", "thumb"}) {
        fs::create_directories(order / kind);
        for (int f = 0; f < kFilesPerKind; ++f) writeFile(order / kind / std::string("IMG_").append(std::to_string(f)).append(".jpg"), 64);
      }
      writeFile(order / "cache-index.json", 256);
    }
  }
}

lum::bench::Sample timeOurs(const fs::path& root, std::uint64_t& bytes) {
  return lum::bench::timeHere([&] { bytes = lum::calculateCacheUsage(root).totalBytes; });
}

lum::bench::Sample timeDu(const fs::path& root) { return lum::bench::timeCommand({"du", "-sb", root.string()}); }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::string pattern = (parent / "cache-usage-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "cache_usage_bench: cannot create a scratch directory in %s\n", parent.c_str());
    return 1;
  }
  const fs::path root = pattern;
  generateCache(root);

  std::uint64_t bytes = 0;
  timeOurs(root, bytes);  // warm the page cache for both
  timeDu(root);
  std::vector<lum::bench::Sample> ours;
  std::vector<lum::bench::Sample> du;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(timeOurs(root, bytes));
    du.push_back(timeDu(root));
  }
  fs::remove_all(root);

  std::printf("cache usage: %d order dirs x %d files, %llu bytes counted, %d rounds\n", kTenants * kOrdersPerTenant,
              2 * kFilesPerKind, static_cast<unsigned long long>(bytes), rounds);
  lum::bench::printRatio("calculateCacheUsage vs du -sb", "ours", ours, "du -sb", du, "<= 1.20");
  return 0;
}
