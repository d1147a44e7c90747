#include "imageio/image_source.h"

#include <string_view>

#include "imageio/raw_source.h"
#include "imageio/thumbnail.h"

namespace lum::mac {
namespace {

class VipsFileSource final : public ImageSource {
 public:
  VipsFileSource(VipsSourcePtr source, bool isJpeg) : source_(std::move(source)), isJpeg_(isJpeg) {}

  VipsImagePtr MakeThumbnail(int edge) override {
    return isJpeg_ ? JpegThumbnail(source_.get(), edge, 0) : SourceThumbnail(source_.get(), edge);
  }

  // A sequential load reads only the header until pixels are asked for.
  bool ReadHeader(PhotoHeader* out) override {
    const VipsImagePtr image = RunVips([&](VipsImage** loaded) {
      *loaded = vips_image_new_from_source(source_.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
      return *loaded ? 0 : -1;
    });
    if (!image) return false;
    const void* exif = nullptr;
    std::size_t length = 0;
    if (vips_image_get_typeof(image.get(), VIPS_META_EXIF_NAME) != 0 &&
        vips_image_get_blob(image.get(), VIPS_META_EXIF_NAME, &exif, &length) == 0) {
      out->exif = readExifFields(std::string_view(static_cast<const char*>(exif), length));
    }
    const bool quarterTurn = vips_image_get_orientation_swap(image.get()) != 0;
    out->width = quarterTurn ? vips_image_get_height(image.get()) : vips_image_get_width(image.get());
    out->height = quarterTurn ? vips_image_get_width(image.get()) : vips_image_get_height(image.get());
    return true;
  }

 private:
  VipsSourcePtr source_;
  bool isJpeg_;
};

constexpr std::string_view kJpegLoader = "jpegload_source";
constexpr std::string_view kTiffLoader = "tiffload_source";

// What the desktop's own image reader shows, checked by content. Asking these
// loaders alone also spares a scan by every other loader libvips has (some
// read a large unknown file to its end).
constexpr std::string_view kLoaders[] = {kJpegLoader, "pngload_source", "webpload_source", "gifload_source",
                                         "heifload_source", kTiffLoader};

std::string_view FindLoader(VipsSource* source) {
  for (const std::string_view loader : kLoaders) {
    if (vips_foreign_is_a_source(loader.data(), source)) return loader;
  }
  ClearVipsError();  // a loader missing from this build leaves a message
  return {};
}

// libvips reads TIFF-based RAW files (DNG, CR2, NEF, ARW...) as plain TIFF
// and shows their first image, often a tiny thumbnail; other RAW formats it
// does not know at all. LibRaw decides about both.
bool MayBeCameraRaw(std::string_view loader) { return loader.empty() || loader == kTiffLoader; }

}  // namespace

std::unique_ptr<ImageSource> OpenImageSource(const std::string& path) {
  // A source, not a file name: libvips would read "[...]" at the end of a
  // file name as load options.
  VipsSourcePtr source(vips_source_new_from_file(path.c_str()));
  if (!source) {
    ClearVipsError();
    return nullptr;
  }
  const std::string_view loader = FindLoader(source.get());
  if (MayBeCameraRaw(loader)) {
    if (std::unique_ptr<ImageSource> raw = OpenRawSource(path)) return raw;
  }
  if (loader.empty()) return nullptr;
  return std::make_unique<VipsFileSource>(std::move(source), loader == kJpegLoader);
}

}  // namespace lum::mac
