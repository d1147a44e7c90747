/*
 * Collects one time per benchmark while the library reports, then prints the ratios once all have
 * run. Both sides are kept in nanoseconds under the benchmark's name, so pairs may use different
 * time units.
 */
#include "ratio_reporter.h"

#include <cstdio>

namespace lum::bench {

RatioReporter::RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
    : pairs_(std::move(pairs)) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // With repetitions, the median is reported after the single runs and overwrites them under the
    // same name.
    if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
    // The adjusted time is in the run's own unit: 2 ms becomes 2 * 1e9 / 1e3 = 2e6 ns.
    const double perIteration = run.GetAdjustedRealTime() *
                                benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                benchmark::GetTimeUnitMultiplier(run.time_unit);
    realTimeNs_[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
        perIteration;
  }
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::printf("\n%-44s %-44s %8s\n", "ours", "anchor", "ratio");
  for (const auto& [ours, anchor] : pairs_) {
    const auto o = realTimeNs_.find(ours);
    const auto a = realTimeNs_.find(anchor);
    // A filter may have left out either side.
    if (o == realTimeNs_.end() || a == realTimeNs_.end()) continue;
    std::printf("%-44s %-44s %7.2fx\n", ours.c_str(), anchor.c_str(), o->second / a->second);
  }
}

int runWithRatios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace lum::bench
