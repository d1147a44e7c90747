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
