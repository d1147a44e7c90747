#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace lum::bench {

// A program started with its standard output and error read back, for the
// benchmarks that time a program until it says something.
class OutputChild {
 public:
  // Starts `argv` (argv[0] a path) with this process's environment.
  explicit OutputChild(const std::vector<std::string>& argv);
  // Ends the program (SIGTERM) and waits for it.
  ~OutputChild();
  OutputChild(const OutputChild&) = delete;
  OutputChild& operator=(const OutputChild&) = delete;

  // Reads until the output holds `marker` `count` times; false when the
  // program closed its output or said nothing for 30 s first.
  bool waitFor(const std::string& marker, int count = 1);
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int outputFd_ = -1;
  std::string output_;
};

// Occurrences of `marker` in `text`.
int countOf(const std::string& text, const std::string& marker);

}  // namespace lum::bench
