#include "session_roots.h"

#include <algorithm>
#include <system_error>

#include "paths.h"

namespace lum {
namespace {

namespace fs = std::filesystem;

// Linux gives up after as many links in one lookup.
constexpr int kMaxLinks = 40;

// Pushes the components of `path` so that the first is taken next.
void pushComponents(const fs::path& path, std::vector<fs::path>& pending) {
  const fs::path relative = path.relative_path();
  const std::vector<fs::path> parts(relative.begin(), relative.end());
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

// The absolute form of `path` with every symbolic link resolved, as the
// system would follow it, and what does not exist taken lexically. Unlike
// std::filesystem::weakly_canonical, a dangling link is followed too: it is
// judged by where it points, not as a name inside its directory. False for a
// path holding NUL, a loop of links, or a component that cannot be looked up.
bool weaklyCanonical(const fs::path& path, fs::path& canonical) {
  if (hasNulByte(path.native())) return false;
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return false;
  canonical = absolute.root_path();
  std::vector<fs::path> pending;
  pushComponents(absolute, pending);
  int links = 0;
  while (!pending.empty()) {
    const fs::path part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      canonical = canonical.parent_path();
      continue;
    }
    fs::path next = canonical / part;
    const fs::file_status status = fs::symlink_status(next, error);
    if (error && status.type() != fs::file_type::not_found) return false;
    if (status.type() == fs::file_type::symlink) {
      const fs::path target = fs::read_symlink(next, error);
      if (error || ++links > kMaxLinks) return false;
      if (target.is_absolute()) canonical = target.root_path();
      pushComponents(target, pending);
      continue;
    }
    canonical = std::move(next);
  }
  return !canonical.empty();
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

bool isInsideAnyRoot(const std::vector<std::string>& roots, std::string_view path) {
  if (!isAbsolutePath(path)) return false;
  return std::any_of(roots.begin(), roots.end(),
                     [path](const std::string& root) { return isPathAllowed(root, path); });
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

bool SessionRoots::Allows(std::string_view path) const { return isInsideAnyRoot(Snapshot(), path); }

std::vector<std::string> SessionRoots::Snapshot() const {
  std::lock_guard lock(mutex_);
  return roots_;
}

}  // namespace lum
