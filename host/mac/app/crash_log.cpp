/*
 * Records how the process dies, by two routes that install sets up. A fatal signal goes to
 * lumSignalHandler, which writes a short note to a path prepared beforehand and then lets the
 * default action end the process. An uncaught exception goes to lumTerminateHandler, which gathers
 * its type, message and call stack, and handleUncaught formats these, appends them to the day's
 * file and logs a warning. The file and directory state is set before either handler goes in.
 */
#include "crash_log.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>

#include "shell_log.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGILL, SIGFPE, SIGBUS, SIGTRAP};
constexpr std::size_t kStackDepth = 64;

// Prepared at install time so that the signal handler allocates nothing.
fs::path gDirectory;
char gSignalLogPath[4096] = {};

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // write may take only part of the data, in which case the loop goes on from where it stopped;
    // an error or a zero count gives up on the rest.
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

extern "C" void lumSignalHandler(int signal) {
  CrashLog::writeSignalNote(gSignalLogPath, signal);
  // The default action has to be back before the raise, or the signal would lead here again
  // instead of ending the process.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  // A name that cannot be demangled is used as it stands.
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

std::vector<std::string> callStack() {
  void* frames[kStackDepth];
  const int count = ::backtrace(frames, static_cast<int>(kStackDepth));
  // backtrace_symbols returns a single malloc block holding both the pointers and the texts: only
  // the array is freed, and the texts are copied out first. On failure it is null and the stack
  // comes back empty.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  std::vector<std::string> stack;
  for (int i = 0; symbols && i < count; ++i) stack.emplace_back(symbols.get()[i]);
  return stack;
}

[[noreturn]] void lumTerminateHandler() {
  std::string name = "std::terminate";
  std::optional<std::string> reason;
  // std::terminate can also be reached with no exception in flight, for example when a joinable
  // std::thread is destroyed; the name then stays "std::terminate" and there is no reason.
  if (const std::type_info* type = abi::__cxa_current_exception_type()) {
    name = demangled(type->name());
    try {
      // Rethrowing is how the message is reached: what() is copied for a std::exception, while
      // anything else leaves only its type name.
      std::rethrow_exception(std::current_exception());
    } catch (const std::exception& error) {
      reason = error.what();
    } catch (...) {
    }
  }
  CrashLog::handleUncaught(name, reason, callStack());
  // Raises SIGABRT, which install also handles, so an uncaught exception leaves a line in the
  // signal log besides its own record.
  std::abort();
}

}  // namespace

void CrashLog::install(const fs::path& directory) {
  if (directory.empty()) return;
  const std::string signalLog = (directory / "crash-signal.log").string();
  // The terminator needs a byte too: a path of 4095 characters fits, and one of 4096 means that no
  // handler is installed at all.
  if (signalLog.size() >= sizeof gSignalLogPath) return;
  gDirectory = directory;
  std::error_code ignored;
  // A failure here does not stop the installation; files that cannot be opened later are skipped
  // without a report.
  fs::create_directories(directory, ignored);
  std::memcpy(gSignalLogPath, signalLog.c_str(), signalLog.size() + 1);
  std::set_terminate(lumTerminateHandler);
  for (const int signal : kFatalSignals) std::signal(signal, lumSignalHandler);
}

void CrashLog::writeSignalNote(const char* path, int signal) {
  if (!path || !*path) return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  static constexpr char kHead[] = "lum: signal ";
  static constexpr char kTail[] = " (see macOS crash report)\n";
  char digits[10];
  // The digits sit at the end of the buffer: for signal 11, first is 8 and the two bytes from
  // there are written.
  const std::size_t first = formatSignalNumber(signal, digits);
  writeAll(fd, kHead, sizeof kHead - 1);
  writeAll(fd, digits + first, sizeof digits - first);
  writeAll(fd, kTail, sizeof kTail - 1);
  ::close(fd);
}

void CrashLog::handleUncaught(std::string_view name, std::optional<std::string_view> reason,
                              const std::vector<std::string>& stack) {
  const std::time_t now = std::time(nullptr);
  // Empty until install has accepted a directory; the exception is then only logged.
  if (!gDirectory.empty()) {
    append(gDirectory / crashFileName(dayStamp(now)), crashRecord(timestamp(now), name, reason, stack));
  }
  logWarning("未捕获异常：" + std::string(name) + " " + std::string(reason.value_or("")));
}

void CrashLog::append(const fs::path& file, std::string_view record) {
  std::string payload;
  // Opened without O_CREAT to learn whether the file exists, which decides the leading empty line.
  // Only ENOENT leads to creating it, and O_EXCL makes that fail if the file has appeared in
  // between; nothing is written then.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    payload.append("\n").append(record).append("\n");
  } else if (errno == ENOENT) {
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    payload.append(record).append("\n");
  }
  if (fd < 0) return;
  writeAll(fd, payload.data(), payload.size());
  ::close(fd);
}

std::string CrashLog::timestamp(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  char text[32];
  // strftime returns the length without the terminator, 19 for this format, which becomes the
  // string's size.
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local));
}

std::string CrashLog::dayStamp(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  char text[16];
  return std::string(text, std::strftime(text, sizeof text, "%Y%m%d", &local));
}

std::string crashRecord(std::string_view timestamp, std::string_view name,
                        std::optional<std::string_view> reason,
                        const std::vector<std::string>& stack) {
  std::string record;
  record.append("[").append(timestamp).append("] 未捕获异常\nname: ").append(name);
  // An empty reason is treated like a missing one, so the field always has text.
  record.append("\nreason: ").append(reason && !reason->empty() ? *reason : "(无)");
  record.append("\nstack:\n");
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) record += '\n';
    record += stack[i];
  }
  return record;
}

std::string crashFileName(std::string_view dayStamp) {
  return "crash-" + std::string(dayStamp) + ".log";
}

std::size_t formatSignalNumber(int number, char (&buffer)[10]) {
  auto value = static_cast<std::uint32_t>(number);
  std::size_t first = sizeof buffer;
  // Fills from the back, lowest digit first; ten places hold the largest 32-bit value, 4294967295.
  // The body runs before the test so that 0 still gives one digit.
  do {
    buffer[--first] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return first;
}

}  // namespace lum::mac
