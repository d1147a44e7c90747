#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lum {

// True when `candidate` is `root` or lies inside it. Both are compared in
// weakly canonical form (symbolic links of the existing part resolved, a
// dangling one by where it points, the rest normalised lexically), component
// by component. A relative candidate is taken relative to the root; a path
// holding NUL is never inside. Never throws.
bool isPathAllowed(const std::filesystem::path& root, std::string_view candidate);

// True when the absolute `path` lies inside one of `roots` (see
// isPathAllowed). Never throws.
bool isInsideAnyRoot(const std::vector<std::string>& roots, std::string_view path);

// The directories the user granted in this run. Safe on any thread; the lock
// is never held across file-system work.
class SessionRoots {
 public:
  // Adds the canonical form of an absolute `dir`; false when empty, relative,
  // not resolvable or already present.
  bool Add(std::string_view dir);
  void Reset();
  // True when the absolute `path` lies inside one of the roots.
  bool Allows(std::string_view path) const;
  // The roots as they are now, for work that outlives the call (a task
  // judges its files by the roots granted when it started).
  std::vector<std::string> Snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> roots_;  // guarded by mutex_
};

}  // namespace lum
