/*
 * Times outside commands as child processes and reduces repeated runs to medians and ratios. Each
 * command yields a wall time from the steady clock and a CPU time from the kernel's accounting
 * when the child is reaped, while the process clock and status readers measure this program
 * itself. A command that cannot start or exits non-zero ends the program, so its run never becomes
 * a sample.
 */
#include "command_timer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>

extern char** environ;

namespace lum::bench {
namespace {

double secondsOf(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// This process's environment without GLIBC_TUNABLES.
std::vector<char*> anchorEnvironment() {
  // The entries are borrowed from environ, not copied, so the list holds only while the
  // environment stays unchanged.
  std::vector<char*> env;
  for (char** entry = environ; *entry; ++entry) {
    if (std::string_view(*entry).rfind("GLIBC_TUNABLES=", 0) != 0) env.push_back(*entry);
  }
  // posix_spawnp finds the end of the list by this null.
  env.push_back(nullptr);
  return env;
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench: %s\n", message.c_str());
  std::exit(1);
}

}  // namespace

long statusKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The field needs its colon, or a longer name could match; stol skips the padding and stops
    // before the unit, so "VmRSS:   1234 kB" gives 1234.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  die("no " + field + " in /proc/self/status");
}

double cpuSecondsHere() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double wallSecondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Sample timeCommand(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdout is discarded; the child's stderr still shows why it failed.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const double wallStart = wallSecondsNow();
  pid_t pid = 0;
  std::vector<char*> env = anchorEnvironment();
  const int spawnError = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) die("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  // wait4 reports this child's usage alone, where RUSAGE_CHILDREN would add up all earlier runs.
  wait4(pid, &status, 0, &usage);
  const double wall = wallSecondsNow() - wallStart;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " failed");
  return {wall, secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime)};
}

double median(const std::vector<Sample>& samples, double Sample::*member) {
  std::vector<double> values;
  for (const Sample& sample : samples) values.push_back(sample.*member);
  return median(std::move(values));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // An even count takes the upper middle: of 1, 2, 3, 4 index 2 gives 3.
  return values.empty() ? 0 : values[values.size() / 2];
}

void printRatio(const std::string& title, const std::string& nameA, const std::vector<Sample>& a,
                const std::string& nameB, const std::vector<Sample>& b, const std::string& goal) {
  for (const auto& [kind, member] : {std::pair{"wall", &Sample::wall}, std::pair{"cpu", &Sample::cpu}}) {
    const double medianA = median(a, member);
    const double medianB = median(b, member);
    // The goal applies to wall time only, so the CPU line goes without it.
    const std::string goalNote = member == &Sample::wall ? " (goal " + goal + ")" : "";
    std::printf("  %s (%s): %s %.1f ms, %s %.1f ms, ratio %.2f%s\n", title.c_str(), kind, nameA.c_str(),
                medianA * 1e3, nameB.c_str(), medianB * 1e3, medianA / medianB, goalNote.c_str());
  }
}

}  // namespace lum::bench
