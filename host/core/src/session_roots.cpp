#include "session_roots.h"

#include <algorithm>
#include <system_error>

namespace lum {
namespace {

namespace fs = std::filesystem;

bool weaklyCanonical(const fs::path& path, fs::path& canonical) {
  std::error_code error;
  canonical = fs::weakly_canonical(path, error);
  return !error && !canonical.empty();
}

// A trailing separator leaves an empty last component; it names nothing.
std::vector<fs::path> componentsOf(const fs::path& path) {
  std::vector<fs::path> components;
  for (const fs::path& component : path) {
    if (!component.empty()) components.push_back(component);
  }
  return components;
}

bool isAbsolutePath(std::string_view path) {
  return !path.empty() && fs::path(path).is_absolute();
}

}  // namespace

bool isPathAllowed(const fs::path& root, std::string_view candidate) {
  if (root.empty() || candidate.empty()) return false;
  fs::path canonicalRoot;
  fs::path canonicalCandidate;
  if (!weaklyCanonical(root, canonicalRoot)) return false;
  if (!weaklyCanonical(canonicalRoot / fs::path(candidate), canonicalCandidate)) return false;
  const std::vector<fs::path> rootParts = componentsOf(canonicalRoot);
  const std::vector<fs::path> candidateParts = componentsOf(canonicalCandidate);
  if (candidateParts.size() < rootParts.size()) return false;
  return std::equal(rootParts.begin(), rootParts.end(), candidateParts.begin(),
                    [](const fs::path& a, const fs::path& b) { return a.native() == b.native(); });
}

bool SessionRoots::Add(std::string_view dir) {
  if (!isAbsolutePath(dir)) return false;
  fs::path canonical;
  if (!weaklyCanonical(fs::path(dir), canonical)) return false;
  std::string root = canonical.native();
  std::lock_guard lock(mutex_);
  if (std::find(roots_.begin(), roots_.end(), root) != roots_.end()) return false;
  roots_.push_back(std::move(root));
  return true;
}

void SessionRoots::Reset() {
  std::lock_guard lock(mutex_);
  roots_.clear();
}

bool SessionRoots::Allows(std::string_view path) const {
  if (!isAbsolutePath(path)) return false;
  const std::vector<std::string> roots = Snapshot();
  return std::any_of(roots.begin(), roots.end(),
                     [path](const std::string& root) { return isPathAllowed(root, path); });
}

std::vector<std::string> SessionRoots::Snapshot() const {
  std::lock_guard lock(mutex_);
  return roots_;
}

}  // namespace lum
