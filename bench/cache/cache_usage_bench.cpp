// Wall time of calculateCacheUsage over a generated cache of 200 order
// directories x 100 files, against `du -sb` on the same tree, measured in
// alternating rounds on a warm page cache. Prints the medians and ratios of
// wall time (the goal: at most 1.2) and of CPU time (steadier on a busy
// machine).
//   cache_usage_bench [rounds] [scratch parent directory]
#include <fcntl.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "photo_cache_usage.h"

// POSIX leaves this declaration to the program; posix_spawnp gets it so that du runs with the
// benchmark's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 4 x 50 gives the 200 order directories, and two kinds x 50 the 100 images in each. The report in
// main is computed from the same constants, so it follows any change here.
constexpr int kTenants = 4;
constexpr int kOrdersPerTenant = 50;
constexpr int kFilesPerKind = 50;

void writeFile(const fs::path& file, std::size_t bytes) {
  std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

// Paths look like root/1/O0_L1_1/preview/IMG_0.jpg. Order numbers restart for each tenant, so only
// the tenant directory keeps them apart.
void generateCache(const fs::path& root) {
  for (int t = 0; t < kTenants; ++t) {
    for (int o = 0; o < kOrdersPerTenant; ++o) {
      const fs::path order = root / std::to_string(t + 1) / std::string("O").append(std::to_string(o)).append("_L1_1");
      for (const char* kind : {"preview", "thumb"}) {
        // Also makes the missing tenant and order directories, and has to come first because an
        // ofstream creates no directories.
        fs::create_directories(order / kind);
        for (int f = 0; f < kFilesPerKind; ++f) writeFile(order / kind / std::string("IMG_").append(std::to_string(f)).append(".jpg"), 64);
      }
      writeFile(order / "cache-index.json", 256);
    }
  }
}

// Both values are in seconds; median and main pick one of them through a pointer to member.
struct Sample {
  double wall = 0;
  double cpu = 0;
};

double secondsOf(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; }

double secondsOf(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// Adds up the CPU time of all threads in this process, so work done in parallel can make it exceed
// the wall time.
double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return secondsOf(now);
}

// RUSAGE_CHILDREN covers only children that have ended and been waited for, so the difference
// across one spawn and waitpid is the CPU time of that du run.
double childrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

double wallSecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Sample timeOurs(const fs::path& root, std::uint64_t& bytes) {
  const double cpuStart = processCpuSeconds();
  const Clock::time_point start = Clock::now();
  bytes = lum::calculateCacheUsage(root).totalBytes;
  // Braced initializers run left to right, so the wall clock stops before the CPU clock is read.
  return {wallSecondsSince(start), processCpuSeconds() - cpuStart};
}

// The wall time includes starting the du process and waiting for its exit, not only its walk of
// the tree.
Sample timeDu(const fs::path& root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string rootText = root.string();
  // argv needs pointers to non-const char. rootText is a named variable so that its buffer
  // outlives the spawn.
  char* argv[] = {const_cast<char*>("du"), const_cast<char*>("-sb"), const_cast<char*>(rootText.c_str()), nullptr};
  const double cpuStart = childrenCpuSeconds();
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "du", &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cache_usage_bench: cannot start du\n");
    std::exit(1);
  }
  int status = 0;
  // Must come before the second childrenCpuSeconds call, which would otherwise miss this run.
  waitpid(pid, &status, 0);
  const Sample sample{wallSecondsSince(start), childrenCpuSeconds() - cpuStart};
  posix_spawn_file_actions_destroy(&actions);
  return sample;
}

// Sorts a copy, so the samples stay in round order. With an even count it takes the upper middle
// value: of 4 samples, index 2, the third smallest. The vector must not be empty.
double median(const std::vector<Sample>& samples, double Sample::*member) {
  std::vector<double> values;
  for (const Sample& sample : samples) values.push_back(sample.*member);
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number; raising it to 1 guarantees median at least one
  // sample.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string.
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
  std::vector<Sample> ours;
  std::vector<Sample> du;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(timeOurs(root, bytes));
    du.push_back(timeDu(root));
  }
  fs::remove_all(root);

  std::printf("cache usage: %d order dirs x %d files, %llu bytes counted, %d rounds\n", kTenants * kOrdersPerTenant,
              2 * kFilesPerKind, static_cast<unsigned long long>(bytes), rounds);
  for (const auto& [name, member] : {std::pair{"wall", &Sample::wall}, std::pair{"cpu", &Sample::cpu}}) {
    const double oursMedian = median(ours, member);
    const double duMedian = median(du, member);
    // Seconds become milliseconds here. A ratio below 1 means calculateCacheUsage had the lower
    // median.
    std::printf("%s: calculateCacheUsage median %.2f ms, du -sb median %.2f ms, ratio %.2f%s\n", name,
                oursMedian * 1e3, duMedian * 1e3, oursMedian / duMedian,
                member == &Sample::wall ? " (goal <= 1.20)" : "");
  }
  return 0;
}
