#include "imageio.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "byte_units.h"
#include "command_dispatcher.h"
#include "common/base64.h"
#include "common/granted_file.h"
#include "common/handler_params.h"
#include "imageio/image_source.h"
#include "imageio/preview_jpeg.h"
#include "json.h"
#include "photo_details.h"
#include "session_roots.h"
#include "utf8.h"

namespace lum::mac {
namespace {

// Keeps the decoders away from huge files; the file itself is never read
// into memory here.
constexpr std::uintmax_t kMaxSourceBytes = 256 * kMiB;
constexpr int kDefaultEdge = 512;
constexpr int kMaxEdge = 4096;

std::runtime_error PreviewError(std::string_view reason, const std::string& path) {
  return std::runtime_error(std::string("RAW_PREVIEW_UNAVAILABLE: ").append(reason) + " '" + path + "'");
}

int PreviewEdge(const Json& maxEdge) {
  const int edge = maxEdge.isNumber() ? maxEdge.asInt() : kDefaultEdge;
  return edge < 1 ? kDefaultEdge : std::min(edge, kMaxEdge);
}

void CheckSource(const std::string& path, const SessionRoots& roots) {
  if (!roots.Allows(path)) throw PreviewError("拒绝读取白名单外的文件", path);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw PreviewError("无法读取文件", path);
  if (size > kMaxSourceBytes) throw PreviewError("文件过大，跳过缩略图", path);
}

Json ReadRawPreviewDataUrl(const Json& params, const SessionRoots& roots) {
  const std::string& path = RequirePath(params);
  CheckSource(path, roots);
  // The desktop and the page speak UTF-8; a path that is not cannot be named
  // to either, whatever the file system allows.
  if (!isValidUtf8(path)) throw PreviewError("路径不是合法 UTF-8", path);
  std::string jpeg;
  std::string reason;
  if (!MakePreviewJpeg(path, PreviewEdge(params["maxEdge"]), &jpeg, &reason)) throw PreviewError(reason, path);
  std::string url = "data:image/jpeg;base64,";
  AppendBase64(jpeg, &url);
  return Json(std::move(url));
}

// The photo's header only: a 2 GB original answers as fast as its preview.
// The file is read by its descriptor's name, so the one the roots allowed
// is the one read.
Json ReadPhotoDetails(const Json& params, const SessionRoots& roots) {
  const std::string& path = RequirePath(params);
  const GrantedFile file = OpenGrantedFile(path, roots.Snapshot());
  if (file.refused) throw std::runtime_error(RefusedReadMessage(path));
  if (file.error == std::errc::no_such_file_or_directory) throw std::runtime_error("照片文件不存在：" + path);
  if (!file.fd.valid()) throw std::runtime_error("无法读取照片文件：" + path);
  if (!StartVips()) throw std::runtime_error("图片库无法启动，读不了拍摄信息");
  const std::unique_ptr<ImageSource> source = OpenImageSource(DescriptorPath(file.fd.get()));
  PhotoHeader header;
  if (!source || !source->ReadHeader(&header)) throw std::runtime_error("无法识别的照片文件：" + path);
  return photoDetailsJson(header.exif, header.width, header.height);
}

}  // namespace

void RegisterImageIO(CommandDispatcher& dispatcher, SessionRoots& roots) {
  dispatcher.Register("read_raw_preview_data_url",
                      [&roots](const Json& params) { return ReadRawPreviewDataUrl(params, roots); });
  dispatcher.Register("read_photo_details", [&roots](const Json& params) { return ReadPhotoDetails(params, roots); });
}

}  // namespace lum::mac
