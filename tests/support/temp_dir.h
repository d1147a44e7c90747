#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lum::test {

// A fresh directory under the system temp folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Creates `relative` (and its parents) holding `content`; answers its path.
  std::filesystem::path writeFile(const std::filesystem::path& relative,
                                  const std::string& content = {}) const;
  std::filesystem::path makeDir(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

// Sets an environment variable (or unsets it for nullopt) for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Points HOME at a temporary folder for the scope: tests never touch the
// real home directory.
class TempHome {
 public:
  TempHome() : env_("HOME", dir_.path().string()) {}
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

std::string readFile(const std::filesystem::path& file);

}  // namespace lum::test
