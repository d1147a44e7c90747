#include "export/export_io.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include "byte_units.h"
#include "common/granted_file.h"
#include "replacing_file.h"
#include "disk_checks.h"
#include "failure.h"
#include "photo_http.h"
#include "photo_server_urls.h"
#include "photo_task.h"
#include "session_roots.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

constexpr double kServerPhotoLimitSeconds = 300;
// The largest piece one copy_file_range call is asked for.
constexpr std::size_t kKernelCopyChunk = kGiB;
constexpr std::size_t kCopyBufferBytes = 64 * kKiB;

// One target of an export, every failure worded for the user; a photo
// from the server streams into it.
class ExportTarget : public BodyWriter {
 public:
  explicit ExportTarget(const fs::path& target) : file_(target) {}

  bool Open(std::string* error) override {
    std::error_code folderError;
    fs::create_directories(file_.target().parent_path(), folderError);
    if (folderError) return Refuse(error, translateDiskError(folderError.message(), "无法创建导出目录"));
    // A folder cannot be opened as a file; say so before making one beside
    // it. The names "", "." and ".." always name a folder.
    std::error_code ignored;
    if (fs::is_directory(file_.target(), ignored)) return Refuse(error, Failure("打开文件失败", {}));
    std::error_code openError;
    return file_.Open(&openError) || Refuse(error, Failure("打开文件失败", openError));
  }

  bool Write(std::string_view bytes, std::string* error) override {
    std::error_code writeError;
    if (!file_.Write(bytes, &writeError)) return Refuse(error, Failure("写入失败", writeError));
    size_ += bytes.size();
    return true;
  }

  // Lets the kernel copy the rest of `in` for as long as it can; what it
  // could not copy is left for reads and writes, which also tell a failed
  // read from a failed write.
  void CopyByKernel(int in) {
    for (;;) {
      const ssize_t copied = copy_file_range(in, nullptr, file_.fd(), nullptr, kKernelCopyChunk, 0);
      if (copied <= 0) return;
      size_ += static_cast<std::uint64_t>(copied);
    }
  }

  bool Commit(std::string* error) override {
    std::error_code commitError;
    return file_.Commit(&commitError) || Refuse(error, Failure("写入失败", commitError));
  }

  std::uint64_t size() const { return size_; }
  // Whether a step of the target failed, its message already given.
  bool failed() const { return failed_; }

 private:
  bool Refuse(std::string* error, std::string message) {
    failed_ = true;
    return fail(error, std::move(message));
  }

  // "导出失败 '<target>': <step>", or the disk-full advice when the system
  // says the disk is full.
  std::string Failure(std::string_view step, const std::error_code& cause) const {
    const std::string systemText = cause ? cause.message() : std::string();
    return translateDiskError(isDiskFullError(systemText) ? std::string_view(systemText) : step,
                              "导出失败 '" + file_.target().string() + "'");
  }

  ReplacingFile file_;
  std::uint64_t size_ = 0;
  bool failed_ = false;
};

// The photo behind `url` streamed into `out` and committed, never held
// whole; the server access's cap and stop may cut it off.
bool DownloadServerPhoto(const std::string& url, const PhotoServerAccess& server, ExportTarget& out,
                         std::string* error) {
  const PhotoHttpResult result =
      PhotoHttpDownload(url, server.token, kServerPhotoLimitSeconds, out, {server.maxPhotoBytes, server.stop});
  if (result.stopped) return fail(error, canceledMessageForTaskType(kTaskTypeExport));
  if (result.timedOut) return fail(error, "读取照片服务端原图超时");
  if (out.failed()) return fail(error, result.error);
  if (result.tooLarge || result.headersTooLarge || result.textBody) {
    return fail(error, "读取照片服务端原图失败：" + result.error);
  }
  if (!result.ok) return fail(error, "读取照片服务端原图失败: " + result.error);
  if (!IsHttpSuccess(result.statusCode)) {
    return fail(error, "读取照片服务端原图失败: HTTP " + std::to_string(result.statusCode));
  }
  return true;
}

// The local file `source` streamed into `out`, opened only inside the
// granted folders. The target is not touched before the source is open.
bool CopyLocalFile(const std::string& source, const std::vector<std::string>& roots, ExportTarget& out,
                   std::string* error) {
  const GrantedFile in = OpenGrantedFile(source, roots);
  if (in.refused) return fail(error, RefusedReadMessage(source));
  const std::string readFailure = "读取原图失败 '" + source + "'";
  if (!in.fd.valid()) return fail(error, readFailure);
  if (!out.Open(error)) return false;
  out.CopyByKernel(in.fd.get());
  std::array<char, kCopyBufferBytes> buffer;
  for (;;) {
    const ssize_t count = read(in.fd.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fail(error, readFailure);
    if (count == 0) return true;
    if (!out.Write(std::string_view(buffer.data(), static_cast<std::size_t>(count)), error)) return false;
  }
}

// A product folder that is a link would carry the photos wherever it
// points, as one inside the cache root would replace cached images.
bool CheckPhotoFolder(const fs::path& folder, const fs::path& cacheRoot, std::string* error) {
  std::error_code ignored;
  if (fs::is_symlink(folder, ignored)) return fail(error, "拒绝写入链接的商品目录：" + folder.string());
  if (IsInsideCacheRoot(cacheRoot, folder)) return fail(error, "拒绝导出到缓存目录：" + folder.string());
  return true;
}

}  // namespace

bool ExportPhoto(const std::string& source, const PhotoServerAccess& server, const ExportLimits& limits,
                 const fs::path& target, std::uint64_t* size, std::string* error) {
  if (!CheckPhotoFolder(target.parent_path(), limits.cacheRoot, error)) return false;
  ExportTarget out(target);
  // A photo reference comes from the photo server, any other source from
  // the local disk.
  const std::optional<std::string> url = photoReferenceUrl(source, server.url);
  const bool written = url ? DownloadServerPhoto(*url, server, out, error)
                           : CopyLocalFile(source, limits.readableRoots, out, error) && out.Commit(error);
  if (!written) return false;
  *size = out.size();
  return true;
}

bool IsInsideCacheRoot(const fs::path& cacheRoot, const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return !error && isPathAllowed(cacheRoot, absolute.native());
}

bool WriteBytes(const fs::path& target, std::string_view bytes, std::string* error) {
  ExportTarget out(target);
  return out.Open(error) && out.Write(bytes, error) && out.Commit(error);
}

}  // namespace lum::mac
