/*
 * Forks a program with its output and errors in one pipe, gathers what it prints into a growing
 * buffer, and stops it on destruction.
 */
#include "output_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace lum::bench {

OutputChild::OutputChild(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) std::exit(1);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    execv(args[0], args.data());
    // Skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // While this write end stayed open, read would never report end of file.
  close(pipeFds[1]);
  outputFd_ = pipeFds[0];
}

OutputChild::~OutputChild() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  close(outputFd_);
}

bool OutputChild::waitFor(const std::string& marker, int count) {
  char buffer[4096];
  // Counts over everything read since the start, so a later wait needs a higher count.
  while (countOf(output_, marker) < count) {
    pollfd ready{outputFd_, POLLIN, 0};
    if (poll(&ready, 1, 30000) <= 0) return false;
    const ssize_t read = ::read(outputFd_, buffer, sizeof buffer);
    if (read <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(read));
  }
  return true;
}

int countOf(const std::string& text, const std::string& marker) {
  int count = 0;
  // Matches don't overlap: "aa" occurs once in "aaa".
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + marker.size())) ++count;
  return count;
}

}  // namespace lum::bench
