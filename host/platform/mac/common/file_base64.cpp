#include "common/file_base64.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "common/base64.h"
#include "regular_file.h"

namespace lum::mac {
namespace {

// A multiple of 3 so that the pieces encode without padding between them.
constexpr std::size_t kChunkBytes = 3 * 512 * 1024;

std::error_code LastError() { return {errno, std::system_category()}; }

bool Fail(FileReadFailure::Step step, std::error_code code, FileReadFailure* failure) {
  *failure = {step, code};
  return false;
}

// Faulting in fresh memory page by page costs more than encoding into it
// (about 13 us per 4 KiB page on our virtual machines); ask for huge pages
// for the part of a large buffer that can have them. Only advice: nothing
// changes where the kernel does not offer them.
void AdviseHugePages(char* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = 2u << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Fills `buffer` up to `wanted` bytes unless the file ends first; -1 on error.
ssize_t ReadFully(int fd, char* buffer, std::size_t wanted) {
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t n = read(fd, buffer + done, wanted - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

bool ReadFileBase64(const std::string& path, std::string* base64, FileReadFailure* failure) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return Fail(FileReadFailure::Step::Size, error, failure);

  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return Fail(FileReadFailure::Step::Open, LastError(), failure);

  // Encoding piece by piece keeps the bytes and the text from being held in
  // full at the same time.
  base64->clear();
  base64->reserve(Base64Length(size));
  AdviseHugePages(base64->data(), base64->capacity());
  const std::size_t chunkBytes = std::min<std::uintmax_t>(size, kChunkBytes);
  const auto chunk = std::make_unique_for_overwrite<char[]>(chunkBytes);
  for (std::uintmax_t remaining = size; remaining > 0;) {
    const std::size_t wanted = std::min<std::uintmax_t>(remaining, chunkBytes);
    const ssize_t got = ReadFully(file.get(), chunk.get(), wanted);
    if (got < 0) return Fail(FileReadFailure::Step::Read, LastError(), failure);
    if (static_cast<std::size_t>(got) < wanted) return Fail(FileReadFailure::Step::Read, {}, failure);
    AppendBase64({chunk.get(), wanted}, base64);
    remaining -= wanted;
  }
  return true;
}

}  // namespace lum::mac
