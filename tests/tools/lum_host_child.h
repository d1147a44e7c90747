#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace lum::test {

// lum-host runs with its cache directory in a temporary folder (through
// config.json in base_) and a temporary home.
class LumHostWithCache : public ::testing::Test {
 protected:
  LumHostWithCache() : cache_(base_.path() / "cache") {
    base_.writeFile("config.json", R"({"cacheDir":")" + cache_.string() + R"("})");
  }

  TempHome home_;
  TempDir base_;
  std::filesystem::path cache_;
};

// The lum-host binary as a child process driven through pipes: standard
// input and output are the test's to write and read, standard error is
// inherited. The destructor closes the input and waits for the child
// (killing it after 30 s).
class LumHostChild {
 public:
  explicit LumHostChild(const std::vector<std::string>& args);
  ~LumHostChild();
  LumHostChild(const LumHostChild&) = delete;
  LumHostChild& operator=(const LumHostChild&) = delete;

  void write(const std::string& text);
  // The next line of output without its line feed; nullopt at the end of the
  // output or when none came within `limit`.
  std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Writes one line and reads the answer line ("" when none came).
  std::string ask(const std::string& line);
  void closeInput();
  // Waits for the child to end: its exit status, or -1 when a signal ended it.
  int wait();
  void kill(int signal);

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;  // read but not yet returned
  int status_ = -1;
  bool ended_ = false;
};

}  // namespace lum::test
