/*
 * Starts lum-host with pipes on its standard input and output and lets a test trade lines with it
 * under a time limit. Output collects in a buffer and is handed out line by line, so one read may
 * serve several calls and a long line may take several reads. The child is reaped once, by wait or
 * by the destructor; ended_ keeps waitpid off a process id already given up.
 */
#include "lum_host_child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace lum::test {

LumHostChild::LumHostChild(const std::vector<std::string>& args) {
  int inPipe[2];
  int outPipe[2];
  // Close-on-exec keeps the test's pipe ends out of its children: one holding a write end of its
  // own input would never see that input end. The dup2 copies on descriptors 0 and 1 do not carry
  // the flag.
  EXPECT_EQ(pipe2(inPipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  std::vector<char*> argv{const_cast<char*>(LUM_HOST_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  EXPECT_EQ(posix_spawn(&pid_, LUM_HOST_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of the output's write end still open, read would never report the end.
  close(inPipe[0]);
  close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  // A child that died must not take the test with it through SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
}

LumHostChild::~LumHostChild() {
  closeInput();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ended_ && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) ended_ = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

void LumHostChild::write(const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    // The rest of the text is dropped without an error; the test notices by the missing answer.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> LumHostChild::readLine(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const auto feed = pending_.find('\n'); feed != std::string::npos) {
      std::string line = pending_.substr(0, feed);
      pending_.erase(0, feed + 1);
      return line;
    }
    // The limit covers the whole call, not each poll. A last line without a line feed stays in
    // pending_ and is not returned.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{out_, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[65536];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string LumHostChild::ask(const std::string& line) {
  write(line + "\n");
  return readLine().value_or("");
}

void LumHostChild::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

int LumHostChild::wait() {
  if (!ended_) {
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return status_;
}

void LumHostChild::kill(int signal) { ::kill(pid_, signal); }

}  // namespace lum::test
