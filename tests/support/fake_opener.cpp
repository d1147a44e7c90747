/*
 * Puts a shell script named xdg-open in a temporary folder and makes that folder the whole PATH,
 * so a program that looks up the opener runs the script. The script leaves its arguments in a log
 * file, which awaitArguments polls for, reads and removes. The zombie check polls /proc with the
 * same helper.
 */
#include "fake_opener.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace lum::test {
namespace {

namespace fs = std::filesystem;

// NUL-separated arguments, written aside and renamed so the reader never sees
// half a record.
constexpr char kScript[] = R"(#!/bin/sh
printf '%s\0' "$@" > "$LUM_FAKE_OPENER_LOG.part" && /bin/mv "$LUM_FAKE_OPENER_LOG.part" "$LUM_FAKE_OPENER_LOG"
)";

// The condition is tested before the clock, so one that already holds returns at once; otherwise
// it is tried about every 5 ms.
template <typename Condition>
bool waitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// /proc/PID/stat: the state and the parent follow the name, which may hold
// spaces and parentheses of its own.
bool isZombieChildOf(const fs::path& procDir, const std::string& parent) {
  const std::string name = procDir.filename().string();
  if (name.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string stat = readFile(procDir / "stat");
  // The last ")" ends the name: in "12 (a) b) Z 7" the fields after it are state Z and parent 7.
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return false;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string state, ppid;
  fields >> state >> ppid;
  return state == "Z" && ppid == parent;
}

}  // namespace

FakeOpener::FakeOpener()
    : path_("PATH", dir_.path().string()), log_("LUM_FAKE_OPENER_LOG", (dir_.path() / "log").string()) {
  // PATH has been replaced by now, which is why the script calls mv by its full path.
  const fs::path script = dir_.writeFile("xdg-open", kScript);
  fs::permissions(script, fs::perms::owner_all);
}

std::vector<std::string> FakeOpener::awaitArguments() {
  const fs::path log = dir_.path() / "log";
  if (!waitFor([&] { return fs::exists(log); })) return {};
  std::istringstream in(readFile(log));
  // Removing the log makes the next call wait for a new run instead of reading this one again.
  fs::remove(log);
  std::vector<std::string> arguments;
  // Each argument ends in NUL, so empty ones survive: "a", NUL, NUL gives "a" and "".
  for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
  return arguments;
}

bool awaitNoZombieChildren() {
  const std::string parent = std::to_string(getpid());
  const auto hasZombie = [&] {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
      if (isZombieChildOf(entry.path(), parent)) return true;
    }
    return false;
  };
  return waitFor([&] { return !hasZombie(); });
}

}  // namespace lum::test
