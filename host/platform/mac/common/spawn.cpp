#include "common/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "unique_fd.h"
#include "failure.h"
#include "paths.h"

extern char** environ;

namespace lum::mac {
namespace {

std::string SystemText(int code) { return std::error_code(code, std::system_category()).message(); }

// A child must not inherit our descriptors (other threads' sockets and pipes)
// or our blocked signals, and reads nothing from our standard input.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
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

  void DiscardStandardOutput() {
    posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  void Redirect(int from, int target) { posix_spawn_file_actions_adddup2(&actions_, from, target); }

  bool Spawn(const char* program, bool searchPath, const std::vector<std::string>& args, pid_t* child,
             std::string* error) {
    // The program would get an argument holding NUL cut short at it.
    for (const std::string& arg : args) {
      if (hasNulByte(arg)) return fail(error, SystemText(EINVAL));
    }
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int status = searchPath ? posix_spawnp(child, program, &actions_, &attributes_, argv.data(), environ)
                                  : posix_spawn(child, program, &actions_, &attributes_, argv.data(), environ);
    return status == 0 || fail(error, SystemText(status));
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

void Reap(pid_t child) {
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void ReapInBackground(pid_t child) {
  try {
    std::thread(Reap, child).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until we exit; it has
    // started, so the call has succeeded.
  }
}

bool MakePipe(UniqueFd* readEnd, UniqueFd* writeEnd, std::string* error) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return fail(error, SystemText(errno));
  readEnd->reset(ends[0]);
  writeEnd->reset(ends[1]);
  return true;
}

// Both at once: a child blocked on a full standard-error pipe would never
// close its standard output.
void ReadBoth(UniqueFd out, UniqueFd err, CapturedOutput* output) {
  pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
  std::string* texts[2] = {&output->out, &output->err};
  char buffer[4096];
  for (int open = 2; open > 0;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

bool StartDetached(const char* program, const std::vector<std::string>& args, std::string* error) {
  SpawnSetup setup;
  setup.DiscardStandardOutput();
  pid_t child = 0;
  if (!setup.Spawn(program, true, args, &child, error)) return false;
  ReapInBackground(child);
  return true;
}

bool RunCapturingOutput(const std::string& program, const std::vector<std::string>& args, CapturedOutput* output,
                        std::string* error) {
  UniqueFd outRead, outWrite, errRead, errWrite;
  if (!MakePipe(&outRead, &outWrite, error) || !MakePipe(&errRead, &errWrite, error)) return false;
  SpawnSetup setup;
  setup.Redirect(outWrite.get(), STDOUT_FILENO);
  setup.Redirect(errWrite.get(), STDERR_FILENO);
  pid_t child = 0;
  if (!setup.Spawn(program.c_str(), false, args, &child, error)) return false;
  // Our copies of the write ends must go, or the reads never see the end.
  outWrite.reset();
  errWrite.reset();
  ReadBoth(std::move(outRead), std::move(errRead), output);
  Reap(child);
  return true;
}

}  // namespace lum::mac
