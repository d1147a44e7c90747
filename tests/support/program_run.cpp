/*
 * Starts a program by its path with posix_spawn and collects its exit status, standard output and
 * standard error. Output is read from a pipe until the program closes it, then the program is
 * reaped, and only then is the error file read, when it is complete.
 */
#include "program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "temp_dir.h"

extern char** environ;

namespace lum::test {
namespace {

// Reads up to end of file or an error and closes fd, so the caller must not close it again.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fd);
  return text;
}

}  // namespace

// Standard error goes to a file so that neither pipe can fill up while the
// other is read.
ProgramOutcome runProgram(const std::string& binary, const std::vector<std::string>& args) {
  TempDir scratch;
  const std::string errPath = (scratch.path() / "stderr").string();
  ProgramOutcome outcome;
  int outPipe[2];
  if (pipe(outPipe) != 0) {
    outcome.err = std::string("cannot make a pipe: ") + std::strerror(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they were added.
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent kept this end open, drain would never see end of file.
  close(outPipe[1]);
  // posix_spawn returns the error number itself, so the message uses started and not errno.
  if (started != 0) {
    close(outPipe[0]);
    outcome.err = "cannot start " + binary + ": " + std::strerror(started);
    return outcome;
  }
  // Draining comes before waitpid: a program with more output than the pipe holds would block, and
  // waiting first would never end.
  outcome.out = drain(outPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.err = readFile(errPath);
  return outcome;
}

}  // namespace lum::test
