/*
 * Makes throwaway directories, scoped environment changes and whole-file reads for tests; the
 * constructors make their change at once and the destructors take it back.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace lum::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lum-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so the pattern holds the real name only after this
  // call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are swallowed because a destructor must not throw. Owner rights are added back first: a
  // test that took them from the directory would otherwise keep remove_all from emptying it.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::writeFile(const std::filesystem::path& relative,
                                         const std::string& content) const {
  const std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

std::filesystem::path TempDir::makeDir(const std::filesystem::path& relative) const {
  const std::filesystem::path dir = path_ / relative;
  std::filesystem::create_directories(dir);
  return dir;
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // Copied before setenv, which may invalidate the pointer from getenv. An unset variable leaves
  // saved_ empty and is unset again at the end.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) setenv(name_.c_str(), value->c_str(), 1);
  else unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (saved_) setenv(name_.c_str(), saved_->c_str(), 1);
  else unsetenv(name_.c_str());
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace lum::test
