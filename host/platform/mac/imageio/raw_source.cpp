#include "imageio/raw_source.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <ctime>

#include "imageio/thumbnail.h"

namespace lum::mac {
namespace {

// LibRaw's flip code back to the EXIF orientation it was read from.
int ExifOrientation(int flip) {
  static constexpr int kOrientationByFlip[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  return flip >= 0 && flip < 8 ? kOrientationByFlip[flip] : 1;
}

// LibRaw turned the EXIF capture time into seconds as local time; back to
// the text it was.
std::string LocalTime(std::time_t seconds) {
  std::tm local{};
  char text[32];
  if (seconds <= 0 || !localtime_r(&seconds, &local)) return "";
  return std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 19 ? text : "";
}

struct ProcessedImageFree {
  void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

class RawSource final : public ImageSource {
 public:
  explicit RawSource(std::unique_ptr<LibRaw> raw) : raw_(std::move(raw)) {}

  VipsImagePtr MakeThumbnail(int edge) override {
    if (VipsImagePtr preview = EmbeddedPreview(edge)) return preview;
    return DecodedImage(edge);
  }

  // Opening the file has read its metadata; nothing is unpacked.
  bool ReadHeader(PhotoHeader* out) override {
    const libraw_data_t& data = raw_->imgdata;
    out->exif.make = exifText(data.idata.make);
    out->exif.model = exifText(data.idata.model);
    out->exif.lens = exifText(data.lens.Lens);
    out->exif.exposureSeconds = data.other.shutter;
    out->exif.fNumber = data.other.aperture;
    out->exif.iso = data.other.iso_speed > 0 ? static_cast<std::uint32_t>(data.other.iso_speed + 0.5f) : 0;
    out->exif.captureTime = LocalTime(data.other.timestamp);
    const bool quarterTurn = Orientation() >= 5;
    out->width = quarterTurn ? data.sizes.height : data.sizes.width;
    out->height = quarterTurn ? data.sizes.width : data.sizes.height;
    return true;
  }

 private:
  int Orientation() const { return ExifOrientation(raw_->imgdata.sizes.flip); }

  // A preview smaller than this shows less than decoding would.
  int SmallestUsefulPreview(int edge) const {
    const int halfDecoded = std::max(raw_->imgdata.sizes.width, raw_->imgdata.sizes.height) / 2;
    return std::min(edge, halfDecoded);
  }

  VipsImagePtr EmbeddedPreview(int edge) {
    if (raw_->unpack_thumb() != LIBRAW_SUCCESS) return nullptr;
    switch (raw_->imgdata.thumbnail.tformat) {
      case LIBRAW_THUMBNAIL_JPEG: return JpegPreview(edge);
      case LIBRAW_THUMBNAIL_BITMAP: return BitmapPreview(edge);
      default: return nullptr;
    }
  }

  VipsImagePtr JpegPreview(int edge) {
    const libraw_thumbnail_t& thumb = raw_->imgdata.thumbnail;
    const VipsSourcePtr source(vips_source_new_from_memory(thumb.thumb, thumb.tlength));
    PixelSize size;
    if (!source || !ReadJpegSize(source.get(), &size) || size.longSide() < SmallestUsefulPreview(edge)) {
      return nullptr;
    }
    // The RAW's orientation replaces any tag of the preview's own: cameras
    // store previews unrotated, so applying both would turn them twice.
    return JpegThumbnail(source.get(), edge, Orientation());
  }

  VipsImagePtr BitmapPreview(int edge) {
    const libraw_thumbnail_t& thumb = raw_->imgdata.thumbnail;
    const PixelSize size{thumb.twidth, thumb.theight};
    const std::size_t bytes = static_cast<std::size_t>(size.width) * size.height * thumb.tcolors;
    const bool wellFormed = (thumb.tcolors == 1 || thumb.tcolors == 3) && thumb.tlength >= bytes;
    if (!wellFormed || size.longSide() < SmallestUsefulPreview(edge)) return nullptr;
    const auto* pixels = reinterpret_cast<const unsigned char*>(thumb.thumb);
    return BitmapThumbnail(pixels, size, thumb.tcolors, edge, Orientation());
  }

  VipsImagePtr DecodedImage(int edge) {
    libraw_output_params_t& params = raw_->imgdata.params;
    params.half_size = 1;
    params.use_camera_wb = 1;
    params.output_bps = 8;
    if (raw_->unpack() != LIBRAW_SUCCESS || raw_->dcraw_process() != LIBRAW_SUCCESS) return nullptr;
    int error = 0;
    const std::unique_ptr<libraw_processed_image_t, ProcessedImageFree> image(raw_->dcraw_make_mem_image(&error));
    if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8) return nullptr;
    // LibRaw has already turned the decoded image upright.
    return BitmapThumbnail(image->data, {image->width, image->height}, image->colors, edge, 1);
  }

  std::unique_ptr<LibRaw> raw_;
};

}  // namespace

std::unique_ptr<ImageSource> OpenRawSource(const std::string& path) {
  // Heap, not stack: a LibRaw object is several hundred kilobytes.
  auto raw = std::make_unique<LibRaw>();
  if (raw->open_file(path.c_str()) != LIBRAW_SUCCESS) return nullptr;
  return std::make_unique<RawSource>(std::move(raw));
}

}  // namespace lum::mac
