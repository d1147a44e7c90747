#include "image_source.h"

#include <string_view>

#include "raw_source.h"
#include "thumbnail.h"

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

// libvips reads TIFF-based RAW files (DNG, CR2, NEF, ARW...) as plain TIFF
// and shows their first image, often a tiny thumbnail; other RAW formats it
// does not know at all. LibRaw decides about both.
bool mayBeCameraRaw(const char* loader) {
  return !loader || std::string_view(loader) == "VipsForeignLoadTiffSource";
}

}  // namespace

std::unique_ptr<ImageSource> OpenImageSource(const std::string& path) {
  // A source, not a file name: libvips would read "[...]" at the end of a
  // file name as load options.
  VipsSourcePtr source(vips_source_new_from_file(path.c_str()));
  if (!source) {
    ClearVipsError();
    return nullptr;
  }
  const char* loader = vips_foreign_find_load_source(source.get());
  if (!loader) ClearVipsError();
  if (mayBeCameraRaw(loader)) {
    if (std::unique_ptr<ImageSource> raw = OpenRawSource(path)) return raw;
  }
  if (!loader) return nullptr;
  const bool isJpeg = std::string_view(loader) == "VipsForeignLoadJpegSource";
  return std::make_unique<VipsFileSource>(std::move(source), isJpeg);
}

}  // namespace lum::mac
