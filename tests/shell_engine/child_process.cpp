/*
 * Starts a program with fork and exec, sends its output to files, and follows it by polling. The
 * constructor redirects and launches; the wait methods then loop on the output file and on
 * hasExited(), which reaps the child and fills in status_. That status means something only once
 * exited_ is set. A child not yet reaped when its Child goes away is killed and reaped by the
 * destructor, and runToEnd() relies on this after a timeout.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "temp_dir.h"

namespace lum::mac::test {
namespace {

using namespace std::chrono_literals;

// The result borrows the strings' buffers, so `texts` must outlive it and stay unchanged. The
// closing null marks the end of the array for exec.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

int openForWriting(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::filesystem::path& output,
             const Options& options)
    : output_(output) {
  // Everything is prepared before fork: the child only redirects and execs.
  const int out = openForWriting(output);
  // With one shared descriptor both streams share a file offset, so neither writes over the other.
  const int err = options.errors.empty() ? out : openForWriting(options.errors);
  std::vector<std::string> environment = options.env;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp = pointers(environment);
  std::vector<char*> args = pointers(argv);
  const std::string cwd = options.cwd.string();
  pid_ = fork();
  if (pid_ != 0) {
    ::close(out);
    if (err != out) ::close(err);
    return;
  }
  // The copies made by dup2 do not inherit O_CLOEXEC: they survive the exec while the original
  // descriptors close.
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  // _exit skips the exit handlers and stdio flushing inherited from the parent. Code 126 means the
  // directory could not be entered, 127 that the program could not be started.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  execvpe(args[0], args.data(), envp.data());
  _exit(127);
}

Child::~Child() {
  if (!exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Child::output() const { return lum::test::readFile(output_); }

bool Child::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || hasExited()) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A timeout leaves the child running, so the caller may wait again.
int Child::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!hasExited()) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(50ms);
  }
  return status_;
}

// waitpid with WNOHANG answers 0 while the child runs. After the reap exited_ stops further calls,
// since the system may give the pid to another process.
bool Child::hasExited() {
  if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
  return exited_;
}

// On Linux a wait status of 256 gives 1, while 9 (ended by SIGKILL) and the timeout's -1 both give
// -1.
int FinishedRun::exitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

FinishedRun runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::filesystem::path& dir, std::chrono::milliseconds timeout) {
  const std::filesystem::path out = dir / "stdout.txt";
  const std::filesystem::path log = dir / "stderr.txt";
  Child child(argv, out, {env, log, dir});
  FinishedRun run;
  run.status = child.waitForExit(timeout);
  run.stdout = lum::test::readFile(out);
  run.log = lum::test::readFile(log);
  return run;
}

}  // namespace lum::mac::test
