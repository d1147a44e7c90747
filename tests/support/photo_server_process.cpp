/*
 * Runs the photo server binary as a child and talks to it over three channels: a pipe that carries
 * its first output line, HTTP posts for the fault switches, and a log file of sync requests. The
 * constructor forks, waits for the line with the port and only then returns, so a finished object
 * has a server that announced itself. pid_ records whether there is a child to end; stop() reaps
 * it and sets pid_ to -1, which turns a later stop() or the destructor into a no-op.
 */
#include "photo_server_process.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace lum::test {
namespace {

// Bounds both the wait for the first line and the wait for the exit in stop().
constexpr auto kStartLimit = std::chrono::seconds(30);

// Reads the child's first line of standard output; empty when it ends first
// or nothing comes within the limit.
std::string ReadFirstLine(int fd) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (line.find('\n') == std::string::npos) {
    // Only the time still left goes to poll, so a child that writes in small pieces cannot stretch
    // the total limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pending{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&pending, 1, static_cast<int>(left.count())) <= 0) return {};
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return {};
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd, int pipeReadFd) {
  std::vector<char*> argv;
  // The pointers borrow from args, which has to outlive the exec. The array is built before the
  // fork because allocating memory is not async-signal-safe.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, its death signal would never come, so the child
    // leaves by itself.
    if (getppid() != parent) _exit(127);
    // The pipe ends are close-on-exec, but the copy made by dup2 is not, so standard output
    // survives execv.
    dup2(stdoutFd, STDOUT_FILENO);
    close(stdoutFd);
    close(pipeReadFd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

httplib::Result PostControl(const std::string& host, int port, const std::string& path, const std::string& body) {
  httplib::Client client(host, port);
  client.set_connection_timeout(10);
  client.set_read_timeout(30);
  return client.Post(path.c_str(), body, "application/json");
}

}  // namespace

PhotoServerProcess::PhotoServerProcess(Options options)
    : photos_(options.photos.empty() ? scratch_.makeDir("photos") : options.photos),
      syncLog_(scratch_.path() / "sync.jsonl"),
      host_(options.host == "0.0.0.0" ? "127.0.0.1" : options.host) {
  std::vector<std::string> args{LUM_PHOTO_SERVER_BINARY, "--photos", photos_.string(), "--host", options.host,
                                "--port", "0", "--discovery-port", "0", "--sync-log", syncLog_.string()};
  if (options.control) args.push_back("--control");
  args.insert(args.end(), options.args.begin(), options.args.end());
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = Spawn(args, out[1], out[0]);
  // With the parent's write end closed, a child that dies early gives end of file at once instead
  // of a full 30 s wait.
  close(out[1]);
  const std::string ready = ReadFirstLine(out[0]);
  close(out[0]);
  if (pid_ < 0 || !ready.starts_with("READY ")) {
    // A constructor that throws gets no destructor call, so the child is ended and reaped here. A
    // failed execv shows up as status 127.
    const int status = stop(SIGKILL);
    throw std::runtime_error("lum-photo-server did not start (first line '" + ready + "', exit status " +
                             std::to_string(status) + ")");
  }
  // "READY " is six characters long, so "READY 40123" gives 40123.
  port_ = std::stoi(ready.substr(6));
}

PhotoServerProcess::~PhotoServerProcess() {
  if (pid_ > 0) {
    EXPECT_EQ(stop(), 0) << "lum-photo-server did not stop cleanly";
  }
}

std::string PhotoServerProcess::baseUrl() const { return "http://" + host_ + ":" + std::to_string(port_); }

void PhotoServerProcess::addFault(const Json& fault) const {
  const httplib::Result result = PostControl(host_, port_, "/control/faults", fault.dump());
  if (!result || result->status != 200) {
    throw std::runtime_error("fault refused: " + (result ? result->body : httplib::to_string(result.error())));
  }
}

void PhotoServerProcess::resetFaults() const {
  const httplib::Result result = PostControl(host_, port_, "/control/reset", "{}");
  if (!result || result->status != 200) throw std::runtime_error("fault reset refused");
}

std::vector<Json> PhotoServerProcess::syncLog() const {
  std::vector<Json> lines;
  // The file is read anew from its start on each call, so the result holds all requests so far,
  // not just the latest.
  std::istringstream text(readFile(syncLog_));
  for (std::string line; std::getline(text, line);) {
    std::string error;
    lines.push_back(Json::parse(line, &error));
    if (!error.empty()) throw std::runtime_error("sync log line is not JSON: " + line);
  }
  return lines;
}

std::vector<Json> PhotoServerProcess::syncLogOf(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<Json> log = syncLog();
  while (log.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = syncLog();
  }
  // Checks for equality, so more requests than expected fail the test as well as too few.
  EXPECT_EQ(log.size(), count);
  return log;
}

int PhotoServerProcess::stop(int signal) {
  // Without this guard kill would get -1, which addresses every process the caller may signal.
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  pid_t ended = 0;
  // waitpid answers 0 while the child still runs, its pid once reaped and -1 on error; the last
  // two end the loop.
  while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  // After a forced kill ended is still 0, so the answer is -1 whatever status holds.
  return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace lum::test
