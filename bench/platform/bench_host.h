#pragma once

#include <filesystem>
#include <string>

struct lum_host;

namespace lum::bench {

// A host made through the C interface as the application makes it, with
// every handler family registered and `root` as its one session root.
class BenchHost {
 public:
  BenchHost(const std::filesystem::path& baseDir, const std::filesystem::path& root);
  ~BenchHost();
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;

  // Exits the program on an error answer; the answer is not kept.
  void Call(const char* method, const std::string& params) const;
  // Call, keeping the answer.
  std::string Answer(const char* method, const std::string& params) const;

 private:
  lum_host* host_;
};

// Exits the program when `answer` to `method` is an error object.
void exitOnErrorAnswer(const char* method, const char* answer);

// {"path":"<path>"} (the path needs no JSON escaping in the benchmarks).
std::string pathParams(const std::filesystem::path& path);

// A fresh scratch directory under the system temp folder.
std::filesystem::path makeScratchDir(const char* name);

}  // namespace lum::bench
