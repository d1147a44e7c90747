/*
 * Runs a command found by path or through PATH, with /dev/null as its input, and gathers status,
 * output and errors. Output comes through a pipe that is drained before the child is reaped;
 * errors come from a scratch file read after the exit.
 */
#include "run_program.h"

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

// Takes over fd: it is read until end of file or an error and then closed.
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
ProgramOutcome runProgram(const std::vector<std::string>& args) {
  TempDir scratch;
  const std::string errPath = (scratch.path() / "stderr").string();
  ProgramOutcome outcome;
  int outPipe[2];
  // Close-on-exec keeps the original pipe ends out of the started program; the copy that dup2 puts
  // on standard output does not inherit the flag and stays open.
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    outcome.err = std::string("cannot make a pipe: ") + std::strerror(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // args needs at least the program's name, as its first entry is both looked up and quoted in the
  // error message.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child must hold the only write end left, or drain would wait forever.
  close(outPipe[1]);
  if (started != 0) {
    // The spawn call returns its error number, hence started here and not errno.
    outcome.err = "cannot start " + args[0] + ": " + std::strerror(started);
    close(outPipe[0]);
    return outcome;
  }
  outcome.out = drain(outPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.err = readFile(errPath);
  return outcome;
}

}  // namespace lum::test
