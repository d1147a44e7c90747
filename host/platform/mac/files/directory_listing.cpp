#include "files/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/slices.h"
#include "failure.h"
#include "paths.h"
#include "utf8.h"

namespace lum::mac {
namespace {

bool SystemError(std::string* error) { return fail(error, std::error_code(errno, std::system_category()).message()); }

class DirectoryStream {
 public:
  explicit DirectoryStream(const std::string& path) : dir_(opendir(path.c_str())) {}
  ~DirectoryStream() {
    if (dir_) closedir(dir_);
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

// Fills in type and size with at most one stat (links followed); a directory
// that is not a link needs none.
void Describe(int dirFd, unsigned char type, DirectoryEntry* entry) {
  if (type == DT_DIR) {
    entry->isDirectory = true;
    return;
  }
  struct stat status;
  if (fstatat(dirFd, entry->name.c_str(), &status, 0) != 0) return;
  entry->isDirectory = S_ISDIR(status.st_mode);
  entry->hasSize = S_ISREG(status.st_mode);
  if (entry->hasSize) entry->size = static_cast<std::uint64_t>(status.st_size);
}

// Stats dominate a large listing, and on a network share each one waits for
// the server: a few threads keep several in flight.
std::size_t StatThreads(std::size_t entryCount) {
  constexpr std::size_t kEntriesPerThread = 1024;
  constexpr std::size_t kMaxThreads = 4;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(entryCount / kEntriesPerThread, 1, std::min(kMaxThreads, cores));
}

void DescribeAll(int dirFd, const std::vector<unsigned char>& types, std::vector<DirectoryEntry>* entries) {
  runInSlices(entries->size(), StatThreads(entries->size()), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) Describe(dirFd, types[i], &(*entries)[i]);
  });
}

unsigned char AsciiLower(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// Lower-cased ASCII letters compared as unsigned bytes; a prefix comes first.
bool NameLess(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = AsciiLower(a[i]);
    const unsigned char y = AsciiLower(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

void SortEntries(std::vector<DirectoryEntry>* entries) {
  std::sort(entries->begin(), entries->end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    if (a.isDirectory != b.isDirectory) return a.isDirectory;
    return NameLess(a.name, b.name);
  });
}

}  // namespace

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries, std::string* error) {
  if (hasNulByte(path)) return fail(error, std::make_error_code(std::errc::invalid_argument).message());
  const DirectoryStream dir(path);
  if (!dir.get()) return SystemError(error);
  const int dirFd = dirfd(dir.get());
  const std::string prefix = path.ends_with('/') ? path : path + '/';
  entries->clear();
  std::vector<unsigned char> types;
  for (;;) {
    errno = 0;
    const dirent* raw = readdir(dir.get());
    if (!raw) {
      if (errno != 0) return SystemError(error);
      break;
    }
    // A name that is not UTF-8 cannot reach the page: written with a
    // replacement character, its path would name no file.
    if (IsDotOrDotDot(raw->d_name) || !isValidUtf8(raw->d_name)) continue;
    DirectoryEntry entry;
    entry.name = raw->d_name;
    entry.path = prefix + entry.name;
    entries->push_back(std::move(entry));
    types.push_back(raw->d_type);
  }
  DescribeAll(dirFd, types, entries);
  SortEntries(entries);
  return true;
}

}  // namespace lum::mac
