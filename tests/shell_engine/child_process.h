#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lum::mac::test {

// How long a child may take to reach a point. Generous: under AddressSanitizer
// with the slow unwinder on a loaded 2-core machine a start can take a minute.
inline constexpr std::chrono::seconds kChildWait{150};

// A child process whose output goes to files the test reads.
class Child {
 public:
  struct Options {
    // Settings put in front of the test's own environment (getenv takes
    // the first match, so these win).
    std::vector<std::string> env;
    // Standard error goes here; when empty, into the output file too.
    std::filesystem::path errors;
    // The working directory; the test's own when empty.
    std::filesystem::path cwd;
  };

  Child(const std::vector<std::string>& argv, const std::filesystem::path& output,
        const Options& options);
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::filesystem::path& output)
      : Child(argv, output, Options{env, {}, {}}) {}
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  std::string output() const;

  bool waitForOutput(const std::string& text,
                     std::chrono::milliseconds timeout = kChildWait);
  // The wait status, or -1 when the child still runs after `timeout`.
  int waitForExit(std::chrono::milliseconds timeout = kChildWait);
  bool hasExited();

 private:
  std::filesystem::path output_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool exited_ = false;
};

// A program run to its end.
struct FinishedRun {
  int status = -1;  // the wait status, -1 when it still ran at the time limit
  std::string stdout;
  std::string log;  // standard error

  // The exit code, -1 when it did not exit normally.
  int exitCode() const;
};

// Runs `argv` in `dir` (its working directory, which also keeps its output)
// with `env` in front of the environment, for at most `timeout`.
FinishedRun runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::filesystem::path& dir,
                     std::chrono::milliseconds timeout = kChildWait);

}  // namespace lum::mac::test
