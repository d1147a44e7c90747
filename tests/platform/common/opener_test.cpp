/*
 * Opens paths through a fake opener and compares the arguments it received, then takes the opener
 * away to check the failure text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/opener.h"
#include "fake_opener.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

TEST(Opener, PassesThePathAsTheOnlyArgumentAndReapsTheOpener) {
  test::FakeOpener opener;
  const struct {
    // A leading dash gains "./", so "-x" arrives as "./-x" and cannot be read as an option.
    std::string path;
    std::string argument;
  } cases[] = {
      {"/srv/photos/a b", "/srv/photos/a b"},
      {"-x", "./-x"},
      {"--help", "./--help"},
      {"rel/dir", "rel/dir"},
      {"/tmp/a b;$(touch pwned)'\"", "/tmp/a b;$(touch pwned)'\""},
  };
  for (const auto& c : cases) {
    std::string error;
    ASSERT_TRUE(OpenInFileManager(c.path, &error)) << error;
    EXPECT_EQ(opener.awaitArguments(), std::vector<std::string>{c.argument}) << c.path;
  }
  // Had a shell expanded the last path, it would have created this file in the working directory.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_TRUE(test::awaitNoZombieChildren());
}

TEST(Opener, MissingOpenerIsALaunchFailure) {
  test::TempDir emptyDir;
  const test::ScopedEnv path("PATH", emptyDir.path().string());
  std::string error;
  EXPECT_FALSE(OpenInFileManager("/tmp", &error));
  EXPECT_EQ(error, "No such file or directory");
  // The error pointer may be null.
  EXPECT_FALSE(OpenInFileManager("/tmp", nullptr));
}

}  // namespace
}  // namespace lum::mac
