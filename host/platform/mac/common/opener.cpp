#include "common/opener.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "paths.h"

extern char** environ;

namespace lum::mac {
namespace {

constexpr char kOpener[] = "xdg-open";

std::string OpenerArgument(const std::string& path) {
  return path.starts_with('-') ? "./" + path : path;
}

// The opener's children (a file manager) must not inherit our descriptors or
// blocked signals, and must not write into our standard output.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

void ReapInBackground(pid_t child) {
  try {
    std::thread([child] {
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until we exit; the folder
    // still opens, so the call has succeeded.
  }
}

}  // namespace

bool OpenInFileManager(const std::string& path, std::string* error) {
  if (hasNulByte(path)) {
    if (error) *error = std::make_error_code(std::errc::invalid_argument).message();
    return false;
  }
  std::string argument = OpenerArgument(path);
  std::vector<char*> argv{const_cast<char*>(kOpener), argument.data(), nullptr};
  const SpawnSetup setup;
  pid_t child = 0;
  const int status = posix_spawnp(&child, kOpener, setup.actions(), setup.attributes(), argv.data(), environ);
  if (status != 0) {
    if (error) *error = std::error_code(status, std::system_category()).message();
    return false;
  }
  ReapInBackground(child);
  return true;
}

}  // namespace lum::mac
