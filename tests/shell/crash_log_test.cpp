/*
 * Checks the text of crash records, the files they are appended to, and the handlers that write
 * them when the process dies. The format tests compare returned strings, while the file tests
 * write into a temporary folder and read it back. The install tests crash a child process inside
 * EXPECT_EXIT, and the parent then reads what the child left on disk, so the folder is created
 * before the child starts.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <thread>

#include "crash_log.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

// formatSignalNumber fills the buffer from its right end and returns the index of the first digit,
// so the text is the tail: 11 gives index 8 and two characters. Ten characters are just enough for
// the largest 32-bit unsigned value.
std::string digits(int number) {
  char buffer[10];
  const std::size_t first = formatSignalNumber(number, buffer);
  return std::string(buffer + first, sizeof buffer - first);
}

TEST(CrashLogFormat, Record) {
  EXPECT_EQ(crashRecord("2024-05-06 07:08:09", "std::logic_error", "boom", {"#0 a", "#1 b"}),
            "[2024-05-06 07:08:09] 未捕获异常\nname: std::logic_error\nreason: boom\nstack:\n#0 a\n#1 b");
  // A missing reason and an empty one both print the same placeholder, and an empty stack still
  // keeps its heading.
  EXPECT_EQ(crashRecord("t", "n", std::nullopt, {}), "[t] 未捕获异常\nname: n\nreason: (无)\nstack:\n");
  EXPECT_EQ(crashRecord("t", "n", "", {}), "[t] 未捕获异常\nname: n\nreason: (无)\nstack:\n");
  EXPECT_EQ(crashFileName("20240506"), "crash-20240506.log");
}

TEST(CrashLogFormat, LocalTimeStamps) {
  // The stamps are in local time, so the zone is pinned; tzset() makes the C library read the
  // changed TZ.
  const test::ScopedEnv zone("TZ", "UTC");
  tzset();
  // 86400 seconds are one whole day and 3661 are 1 h 1 min 1 s, which lands on the second day of
  // the epoch at 01:01:01.
  EXPECT_EQ(CrashLog::timestamp(86400 + 3661), "1970-01-02 01:01:01");
  EXPECT_EQ(CrashLog::dayStamp(86400 + 3661), "19700102");
}

TEST(CrashLogFormat, SignalNumberDigits) {
  EXPECT_EQ(digits(0), "0");
  EXPECT_EQ(digits(11), "11");
  EXPECT_EQ(digits(-1), "4294967295");
}

TEST(CrashLogFiles, RecordsAreSeparatedByAnEmptyLine) {
  const test::TempDir dir;
  const fs::path file = dir.path() / crashFileName("20240506");
  CrashLog::append(file, "first");
  // No blank line follows a lone record: the separator arrives with the next one, and a new day's
  // file starts without it.
  EXPECT_EQ(test::readFile(file), "first\n");
  CrashLog::append(file, "second");
  EXPECT_EQ(test::readFile(file), "first\n\nsecond\n");
  CrashLog::append(dir.path() / crashFileName("20240507"), "next day");
  EXPECT_EQ(test::readFile(dir.path() / crashFileName("20240507")), "next day\n");
}

TEST(CrashLogFiles, UnwritableTargetIsLeftAlone) {
  const test::TempDir dir;
  // A folder holds the log's name, so it cannot be opened for writing and append() has to give up
  // quietly.
  const fs::path blocked = dir.makeDir("crash-20240506.log");
  CrashLog::append(blocked, "record");
  EXPECT_TRUE(fs::is_directory(blocked));
  // The note's parent folder is not created on demand, and an empty or null path must be harmless
  // too.
  CrashLog::writeSignalNote((dir.path() / "missing/crash-signal.log").c_str(), SIGSEGV);
  CrashLog::writeSignalNote("", SIGSEGV);
  CrashLog::writeSignalNote(nullptr, SIGSEGV);
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(CrashLogFiles, SignalNotesAppend) {
  const test::TempDir dir;
  const fs::path note = dir.path() / "crash-signal.log";
  CrashLog::writeSignalNote(note.c_str(), SIGSEGV);
  CrashLog::writeSignalNote(note.c_str(), 0);
  EXPECT_EQ(test::readFile(note), "lum: signal " + std::to_string(SIGSEGV) +
                                      " (see macOS crash report)\nlum: signal 0 (see macOS crash report)\n");
}

TEST(CrashLogInstall, EmptyDirectoryInstallsNothing) {
  const std::terminate_handler terminateBefore = std::get_terminate();
  struct sigaction before {};
  // With a null new action sigaction only reports the current handler, so this comparison changes
  // nothing itself.
  sigaction(SIGSEGV, nullptr, &before);
  CrashLog::install("");
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(std::get_terminate(), terminateBefore);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// The "fast" death-test style forks, so the child writes into this test's folder.
using CrashLogDeathTest = ::testing::Test;

TEST_F(CrashLogDeathTest, FatalSignalLeavesANoteAndStillKills) {
  const test::TempDir dir;
  // The logs folder does not exist beforehand, so it has to be made on the child's side.
  // KilledBySignal fails on a normal exit, so the handler must let the signal take its course
  // after writing the note.
  EXPECT_EXIT(
      {
        CrashLog::install(dir.path() / "logs");
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(test::readFile(dir.path() / "logs/crash-signal.log"),
            "lum: signal " + std::to_string(SIGSEGV) + " (see macOS crash report)\n");
}

TEST_F(CrashLogDeathTest, UncaughtExceptionLeavesARecord) {
  const test::TempDir dir;
  // An exception that leaves a thread's function goes to std::terminate, where the record is
  // written. The process then ends by SIGABRT, so the signal note is expected as well.
  EXPECT_EXIT(
      {
        CrashLog::install(dir.path());
        // Nothing on the way catches it, as with a throw from a main-loop callback.
        std::thread([] { throw std::logic_error("冒烟：故意抛出的未捕获异常"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const std::string record =
      test::readFile(dir.path() / crashFileName(CrashLog::dayStamp(std::time(nullptr))));
  // The time before the bracket and the frames after the heading vary from run to run, so only the
  // part between them is matched.
  EXPECT_NE(record.find("] 未捕获异常\nname: std::logic_error\nreason: 冒烟：故意抛出的未捕获异常\nstack:\n"),
            std::string::npos)
      << record;
  EXPECT_EQ(test::readFile(dir.path() / "crash-signal.log"),
            "lum: signal " + std::to_string(SIGABRT) + " (see macOS crash report)\n");
}

}  // namespace
}  // namespace lum::mac
