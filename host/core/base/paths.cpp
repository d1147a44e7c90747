/*
 * Builds the application's paths from one root below the home directory and offers two checks for
 * code about to use a path. Nothing is cached, so a changed HOME shows in the next call.
 */
#include "paths.h"

#include <cstdlib>
#include <system_error>

namespace lum {
namespace {

std::filesystem::path homeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  return std::filesystem::current_path();
}

}  // namespace

std::filesystem::path appSupportDir() {
  return homeDir() / "Library" / "Application Support" / "栗汐选片";
}

std::filesystem::path defaultCacheDir() { return appSupportDir() / "photo-cache"; }

std::filesystem::path logsDir() { return appSupportDir() / "logs"; }

std::filesystem::path defaultConfigPath() { return appSupportDir() / "config.json"; }

bool ensureDir(const std::filesystem::path& dir) {
  if (dir.empty()) return false;
  std::error_code error;
  // Follows symbolic links, so a link to a directory answers true. The error_code overload reports
  // failure through the status instead of throwing.
  const auto status = std::filesystem::status(dir, error);
  if (std::filesystem::exists(status)) return std::filesystem::is_directory(status);
  // Judged by the outcome: another thread may create it at the same time.
  std::filesystem::create_directories(dir, error);
  return std::filesystem::is_directory(dir, error);
}

bool hasNulByte(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace lum
