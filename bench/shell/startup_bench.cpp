// Start to page loaded, and memory once loaded, of the application against
// a bare WebKitGTK window loading the same page from the same scheme.
// Memory is the PSS of the process and all its descendants (web and
// network processes). Prints both and the ratios.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "output_child.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

struct Sample {
  double milliseconds;
  double pssMiB;
};

// The parent of every process, from /proc.
std::vector<std::pair<pid_t, pid_t>> processParents() {
  std::vector<std::pair<pid_t, pid_t>> parents;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    parents.emplace_back(std::stoi(name), parent);
  }
  return parents;
}

double pssKiB(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double value = 0;
  while (rollup >> key) {
    if (key == "Pss:") {
      rollup >> value;
      return value;
    }
  }
  return 0;
}

double treePssMiB(pid_t root) {
  std::set<pid_t> tree{root};
  const auto parents = processParents();
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parents) {
      if (tree.count(parent) && tree.insert(pid).second) grew = true;
    }
  }
  double total = 0;
  for (const pid_t pid : tree) total += pssKiB(pid);
  return total / 1024;
}

// Starts `argv`, waits for `marker` in its output, measures, ends it.
Sample run(const std::vector<std::string>& argv, const std::string& marker) {
  const auto start = Clock::now();
  lum::bench::OutputChild child(argv);
  const bool loaded = child.waitFor(marker);
  const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!loaded) {
    std::fprintf(stderr, "%s did not load:\n%s\n", argv[0].c_str(), child.output().c_str());
    std::exit(1);
  }
  // Let the page settle before memory is read.
  usleep(500 * 1000);
  return {milliseconds, treePssMiB(child.pid())};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  setenv("G_MESSAGES_DEBUG", "lum-selection", 1);
  const std::vector<std::string> app{LUM_SELECTION_BINARY};
  const std::vector<std::string> bare{LUM_BARE_WINDOW_BINARY, LUM_WEB_ROOT};
  std::vector<double> appTimes, bareTimes, appPss, barePss;
  for (int i = 0; i < kRuns; ++i) {
    const Sample bareSample = run(bare, "loaded");
    const Sample appSample = run(app, "页面已加载：lum://app/");
    bareTimes.push_back(bareSample.milliseconds);
    barePss.push_back(bareSample.pssMiB);
    appTimes.push_back(appSample.milliseconds);
    appPss.push_back(appSample.pssMiB);
  }
  std::printf("start to page loaded, bare window:  %.0f ms\n", median(bareTimes));
  std::printf("start to page loaded, application:  %.0f ms\n", median(appTimes));
  std::printf("ratio: %.2fx (target <= 1.2x)\n", median(appTimes) / median(bareTimes));
  std::printf("PSS once loaded, bare window:  %.0f MiB\n", median(barePss));
  std::printf("PSS once loaded, application:  %.0f MiB\n", median(appPss));
  std::printf("ratio: %.2fx (target <= 1.2x)\n", median(appPss) / median(barePss));
  return 0;
}
