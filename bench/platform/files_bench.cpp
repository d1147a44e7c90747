// The file handlers against coreutils, in alternating rounds on a warm page
// cache, through the C interface with the JSON answer included:
// - list_directory of a folder of 10,000 files against `ls -la` (goal: at
//   most 0.6x the wall time);
// - read_file_base64 of a 50 MB file against `base64 -w0` (goal: at most 2x).
//   files_bench [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_host.h"
#include "command_timer.h"

namespace {

namespace fs = std::filesystem;
using lum::bench::Sample;

constexpr int kFiles = 10000;
constexpr std::size_t kLargeFileBytes = 50u << 20;

void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Camera-style names in both cases, small contents of varying size.
void fillFolder(const fs::path& folder) {
  fs::create_directory(folder);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = std::string(i % 2 ? "IMG_" : "img_") + std::to_string(100000 + i) + ".JPG";
    writeFile(folder / name, std::string(static_cast<std::size_t>(i % 97), 'x'));
  }
}

std::string randomBytes(std::size_t count) {
  std::mt19937_64 generator(42);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const fs::path dir = lum::bench::makeScratchDir("files-bench");
  const fs::path folder = dir / "photos";
  const fs::path large = dir / "large.bin";
  fillFolder(folder);
  writeFile(large, randomBytes(kLargeFileBytes));

  const lum::bench::BenchHost host(dir / "host", dir);
  const auto list = [&] { host.Call("list_directory", lum::bench::pathParams(folder)); };
  const auto read = [&] { host.Call("read_file_base64", lum::bench::pathParams(large)); };
  const std::vector<std::string> ls{"ls", "-la", folder.string()};
  const std::vector<std::string> base64{"base64", "-w0", large.string()};

  list();  // warm the page cache for every contender
  read();
  std::vector<Sample> oursList, lsRuns, oursRead, base64Runs;
  for (int round = 0; round < rounds; ++round) {
    oursList.push_back(lum::bench::timeHere(list));
    lsRuns.push_back(lum::bench::timeCommand(ls));
    oursRead.push_back(lum::bench::timeHere(read));
    base64Runs.push_back(lum::bench::timeCommand(base64));
  }

  std::printf("file handlers, %d rounds\n", rounds);
  lum::bench::printRatio("list_directory of 10,000 files", "ours", oursList, "ls -la", lsRuns, "<= 0.60");
  lum::bench::printRatio("read_file_base64 of 50 MB", "ours", oursRead, "base64 -w0", base64Runs, "<= 2.00");
  fs::remove_all(dir);
  return 0;
}
