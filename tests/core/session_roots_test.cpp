/*
 * Checks which paths count as lying inside an allowed folder, first through isPathAllowed with a
 * single root, then through SessionRoots, which keeps a list of roots. Paths are judged by where
 * they lead once links and dot segments are resolved, even if the target does not exist. The
 * fixture provides the root, a sibling whose name starts with the root's name, and a folder
 * outside.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "session_roots.h"
#include "temp_dir.h"

namespace lum {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Every test gets its own instance and so its own folder tree; links made in one test do not reach
// another.
class SessionRootsTest : public ::testing::Test {
 protected:
  SessionRootsTest() {
    pictures_ = dir_.makeDir("Pictures");
    dir_.makeDir("PicturesOld");
    dir_.makeDir("Documents");
    outsideFile_ = dir_.writeFile("Documents/a.txt", "secret");
  }

  // Takes a std::string so that a candidate with an embedded NUL arrives whole; a C string would
  // end at the NUL.
  std::string in(const std::string& relative) const { return (dir_.path() / relative).string(); }

  struct Judged {
    std::string candidate;
    bool allowed;
  };
  // Each candidate judged against the root Pictures.
  void expectJudged(const std::vector<Judged>& cases) const {
    for (const Judged& c : cases) EXPECT_EQ(isPathAllowed(pictures_, c.candidate), c.allowed) << c.candidate;
  }

  test::TempDir dir_;
  fs::path pictures_;
  fs::path outsideFile_;
};

TEST_F(SessionRootsTest, IsPathAllowedComparesWholeComponents) {
  // PicturesOld begins with the text of the root but is a different component, so a plain prefix
  // comparison would let it in. Relative candidates start from the root: "a.jpg" lies inside it,
  // while "../Documents/a.txt" climbs out.
  expectJudged({
      {in("Pictures"), true},
      {in("Pictures/"), true},
      {in("Pictures/2024/a.jpg"), true},
      {in("Pictures/not-yet/new.jpg"), true},
      {in("PicturesOld/a.jpg"), false},
      {in("Pictures/../Documents/a.txt"), false},
      {in("Pictures/./2024/../b.jpg"), true},
      {in(""), false},
      {"a.jpg", true},
      {"../Documents/a.txt", false},
      {"", false},
      // A path holding NUL names no file, wherever it leads on either side.
      {in("Documents\0/../Pictures/x"s), false},
      {in("Pictures/x\0/../../Documents/a.txt"s), false},
  });
  EXPECT_FALSE(isPathAllowed("", in("Pictures")));
  EXPECT_TRUE(isPathAllowed(pictures_ / "", in("Pictures/x")));
}

TEST_F(SessionRootsTest, SymbolicLinksAreJudgedByTheirTarget) {
  fs::create_symlink(outsideFile_, pictures_ / "escape.txt");
  fs::create_directory_symlink(pictures_, dir_.path() / "link-to-pictures");
  EXPECT_FALSE(isPathAllowed(pictures_, (pictures_ / "escape.txt").string()));
  // Both sides are resolved, so a root given as a link matches the real path, and a candidate
  // going through the link matches the real root.
  EXPECT_TRUE(isPathAllowed(dir_.path() / "link-to-pictures", in("Pictures/a.jpg")));
  EXPECT_TRUE(isPathAllowed(pictures_, in("link-to-pictures/a.jpg")));
}

TEST_F(SessionRootsTest, DanglingLinksAreJudgedByWhereTheyPoint) {
  // The targets do not exist, so a check that took a dangling link for an ordinary missing name
  // would place out.txt inside the root.
  fs::create_symlink(dir_.path() / "Documents" / "later.txt", pictures_ / "out.txt");
  fs::create_symlink(dir_.path() / "gone" / "deep", pictures_ / "out-dir");
  fs::create_symlink("new.jpg", pictures_ / "in.jpg");
  // Two links pointing at each other lead to no final target, and such a path is refused.
  fs::create_symlink("loop-b", pictures_ / "loop-a");
  fs::create_symlink("loop-a", pictures_ / "loop-b");
  expectJudged({
      {in("Pictures/out.txt"), false},
      {in("Pictures/out-dir/x.jpg"), false},
      {in("Pictures/in.jpg"), true},
      {in("Pictures/loop-a"), false},
      {in("Pictures/missing/../out.txt"), false},
  });
}

TEST_F(SessionRootsTest, AddRejectsEmptyRelativeAndDuplicates) {
  SessionRoots roots;
  fs::create_directory_symlink(pictures_, dir_.path() / "alias");
  EXPECT_FALSE(roots.Add(""));
  EXPECT_FALSE(roots.Add("relative/dir"));
  EXPECT_FALSE(roots.Add(in("Pictures\0x"s)));
  EXPECT_TRUE(roots.Add(pictures_.string()));
  // The alias resolves to the folder already stored, so it is a duplicate although its text
  // differs.
  EXPECT_FALSE(roots.Add(in("alias")));
  EXPECT_FALSE(roots.Add(in("Pictures/")));
  EXPECT_EQ(roots.Snapshot(), std::vector<std::string>{fs::canonical(pictures_).string()});
}

TEST_F(SessionRootsTest, AllowsNeedsAnAbsolutePathInsideARoot) {
  SessionRoots roots;
  EXPECT_FALSE(roots.Allows(in("Pictures/a.jpg"))) << "no roots at all";
  roots.Add(pictures_.string());
  EXPECT_TRUE(roots.Allows(in("Pictures/a.jpg")));
  // isPathAllowed would place this name under its root; Allows refuses it for being relative.
  EXPECT_FALSE(roots.Allows("a.jpg"));
  EXPECT_FALSE(roots.Allows(""));
  EXPECT_FALSE(roots.Allows(outsideFile_.string()));
  roots.Add(in("Documents"));
  EXPECT_TRUE(roots.Allows(outsideFile_.string()));
  roots.Reset();
  EXPECT_FALSE(roots.Allows(outsideFile_.string()));
  EXPECT_TRUE(roots.Snapshot().empty());
}

TEST_F(SessionRootsTest, ConcurrentAddAndAllows) {
  SessionRoots roots;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        roots.Add(dir_.makeDir("r" + std::to_string(t) + "_" + std::to_string(i)).string());
        // r0_0 may not have been added yet, so the answer is ignored; the call reads the list
        // while other threads extend it.
        roots.Allows(in("r0_0/x.jpg"));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Four threads add 50 distinct folders each, so a lost addition would show as fewer than 200.
  EXPECT_EQ(roots.Snapshot().size(), 200u);
  EXPECT_TRUE(roots.Allows(in("r3_49/x.jpg")));
}

}  // namespace
}  // namespace lum
