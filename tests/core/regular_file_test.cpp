/*
 * Checks that readRegularFile gives the whole content of a regular file and an error for any other
 * kind of path. A table pairs each path with the expected content and error, and one loop runs all
 * rows.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "regular_file.h"
#include "temp_dir.h"

namespace lum {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(RegularFile, ReadsRegularFilesOnlyAndNeverWaits) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
  // blocking open would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large(100000, 'x');
  const struct {
    const char* what;
    fs::path path;
    std::string content;  // what a read answers
    std::errc error;      // when it fails
  } cases[] = {
      {"regular", dir.writeFile("a", "abc"), "abc", {}},
      {"empty", dir.writeFile("empty"), "", {}},
      {"large", dir.writeFile("large", large), large, {}},
      {"directory", dir.makeDir("dir"), "", std::errc::is_a_directory},
      {"FIFO", fifo, "", std::errc::invalid_argument},
      {"device", "/dev/null", "", std::errc::invalid_argument},
      {"missing", dir.path() / "missing", "", std::errc::no_such_file_or_directory},
      {"NUL", dir.path().string() + "/a\0zzz"s, "", std::errc::invalid_argument},
  };
  for (const auto& c : cases) {
    // A failing row expects empty content, so a read that left the old text in place would be
    // noticed.
    std::string content = "stale";
    std::error_code error;
    EXPECT_EQ(readRegularFile(c.path, &content, &error), c.error == std::errc{}) << c.what;
    EXPECT_EQ(content, c.content) << c.what;
    if (c.error != std::errc{}) {
      EXPECT_EQ(error, c.error) << c.what << ": " << error.message();
    }
  }
}

}  // namespace
}  // namespace lum
