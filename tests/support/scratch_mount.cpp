/*
 * Gives tests a small file system they can fill up or mount read-only. Mount first moves the
 * calling thread into its own mount namespace, then puts a size-limited tmpfs on the object's
 * temporary folder; the destructor detaches it again. A failing step leaves its reason in the
 * string behind why.
 */
#include "scratch_mount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace lum::test {
namespace {

// Call it right after the failing call, before anything else changes errno.
std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Once per thread: later mounts must neither leak out nor see each other's
// removal propagate back.
bool enterPrivateMountNamespace(std::string* why) {
  // Per thread, because unshare moves only the calling thread. It turns true after both steps have
  // worked, so a failure is tried again next time.
  thread_local bool entered = false;
  if (entered) return true;
  if (unshare(CLONE_NEWNS) != 0) {
    *why = systemError("unshare(CLONE_NEWNS)");
    return false;
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = systemError("making mounts private");
    return false;
  }
  entered = true;
  return true;
}

}  // namespace

std::unique_ptr<ScratchTmpfs> ScratchTmpfs::Mount(std::uint64_t sizeBytes, bool readOnly, std::string* why) {
  if (!enterPrivateMountNamespace(why)) return nullptr;
  // The constructor is private, so make_unique could not reach it.
  std::unique_ptr<ScratchTmpfs> scratch(new ScratchTmpfs);
  const std::string options = "size=" + std::to_string(sizeBytes);
  const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
  if (mount("tmpfs", scratch->path().c_str(), "tmpfs", flags, options.c_str()) != 0) {
    *why = systemError("mounting a tmpfs");
    return nullptr;
  }
  // Set only after success, so an early return unmounts nothing.
  scratch->mounted_ = true;
  return scratch;
}

ScratchTmpfs::~ScratchTmpfs() {
  // Runs before dir_ is destroyed, so the mount is gone from the folder by then. MNT_DETACH works
  // even with files still open.
  if (mounted_) umount2(path().c_str(), MNT_DETACH);
}

void fillFileSystem(const std::filesystem::path& dir) {
  const int fd = open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  const std::vector<char> block(64 * 1024, 'x');
  // A short write still counts as progress; the loop ends when write returns 0 or an error.
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // Bytes smaller than a block may still fit.
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}

}  // namespace lum::test
