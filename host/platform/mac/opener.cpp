#include "opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace lum::mac {
namespace {

constexpr char kOpener[] = "xdg-open";

void reapInBackground(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until we exit; the folder
    // still opens, so the call has succeeded.
  }
}

}  // namespace

bool OpenInFileManager(const std::string& path, std::string* error) {
  // A path starting with "-" would be read as an option.
  const std::string argument = path.starts_with("-") ? "./" + path : path;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener's chatter must not mix into our own output.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(kOpener), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = 0;
  const int result = posix_spawnp(&pid, kOpener, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    if (error) *error = std::generic_category().message(result);
    return false;
  }
  reapInBackground(pid);
  return true;
}

}  // namespace lum::mac
