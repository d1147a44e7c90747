#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace lum::bench {

// Console output plus, at the end, the ratio of each benchmark's time to
// its anchor's: "ours/anchor" below 1 means ours is faster.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // `pairs` lists (ours, anchor) benchmark names.
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs);

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> realTimeNs_;
};

// Runs the registered benchmarks with a RatioReporter; answers main's status.
int runWithRatios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs);

}  // namespace lum::bench
