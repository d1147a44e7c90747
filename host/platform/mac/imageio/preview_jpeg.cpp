/*
 * Opens, shrinks and encodes an image in one chain that stops at the first failing step with that
 * step's reason.
 */
#include "imageio/preview_jpeg.h"

#include <memory>

#include "failure.h"
#include "imageio/image_source.h"
#include "imageio/jpeg_encoder.h"
#include "imageio/vips_support.h"

namespace lum::mac {

bool MakePreviewJpeg(const std::string& path, int edge, std::string* jpeg, std::string* reason) {
  // A failed libvips start leaves the source null and shares the unknown-format reason.
  std::unique_ptr<ImageSource> source = StartVips() ? OpenImageSource(path) : nullptr;
  if (!source) return fail(reason, "无法识别图片格式");
  const VipsImagePtr thumbnail = source->MakeThumbnail(edge);
  if (!thumbnail) return fail(reason, "未能从 RAW 中抽出内嵌 JPEG 预览");
  if (!JpegEncoderAvailable()) return fail(reason, "无法创建 JPEG 编码器");
  // Encoded into a local, so jpeg stays unchanged on failure.
  std::string bytes;
  if (!EncodeJpeg(thumbnail.get(), &bytes)) return fail(reason, "JPEG 编码失败");
  if (bytes.empty()) return fail(reason, "缩略图编码为空");
  *jpeg = std::move(bytes);
  return true;
}

}  // namespace lum::mac
