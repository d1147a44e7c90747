#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lum::bench {

// One timed run: wall and CPU seconds.
struct Sample {
  double wall = 0;
  double cpu = 0;
};

// Runs the anchor `argv` (argv[0] looked up on PATH) with its output sent to
// /dev/null and waits for it; exits the program when it cannot be started or
// fails. Anchors run as installed, without the application's malloc tuning
// (scripts/runtime-env.sh), which only our own code is measured with.
Sample timeCommand(const std::vector<std::string>& argv);

// Times `work` in this process (CPU of all its threads).
template <typename Work>
Sample timeHere(Work&& work);

double median(const std::vector<Sample>& samples, double Sample::*member);
double median(std::vector<double> values);

// A "Vm...:" field of /proc/self/status in KiB: "VmRSS:" now, "VmHWM:" the
// peak since the program started.
long statusKib(const std::string& field);

// "title (wall): A X ms, B Y ms, A/B R (goal ...)" from the medians, then the
// same for CPU time (steadier on a busy machine).
void printRatio(const std::string& title, const std::string& nameA, const std::vector<Sample>& a,
                const std::string& nameB, const std::vector<Sample>& b, const std::string& goal);

double cpuSecondsHere();
double wallSecondsNow();

template <typename Work>
Sample timeHere(Work&& work) {
  const double cpuStart = cpuSecondsHere();
  const double wallStart = wallSecondsNow();
  std::forward<Work>(work)();
  return {wallSecondsNow() - wallStart, cpuSecondsHere() - cpuStart};
}

}  // namespace lum::bench
