#include "imageio/photo_signals_reader.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exif_fields.h"

namespace lum::mac {
namespace {

// Wide enough that a blur of 2 px on a preview still shows, small enough
// that decoding stays a few milliseconds: the decoder scales by 1/2, 1/4
// or 1/8 while it decodes, and in grey it skips the colour entirely.
constexpr unsigned kAnalysisWidth = 640;
// A preview decoded for analysis never holds more than this many pixels.
constexpr unsigned long long kMaxAnalysisPixels = 16ULL << 20;

struct GreyImage {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
};

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void JumpOnError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void Silent(j_common_ptr) {}

unsigned ScaleDenominator(unsigned width) {
  for (const unsigned denominator : {8u, 4u, 2u}) {
    if ((width + denominator - 1) / denominator >= kAnalysisWidth) return denominator;
  }
  return 1;
}

// The APP1 segments are kept for the capture time in their EXIF.
constexpr int kApp1 = JPEG_APP0 + 1;

// Only plain C objects live in this frame while the decoder may jump back
// into it; the vector is sized before the first row is read.
bool DecodeGreyJpeg(std::FILE* file, GreyImage* out, std::string* captureTime) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpOnError;
  errors.manager.output_message = Silent;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_save_markers(&info, kApp1, 0xffff);
  jpeg_read_header(&info, TRUE);
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker && captureTime->empty(); marker = marker->next) {
    if (marker->marker != kApp1) continue;
    const std::string_view app1(reinterpret_cast<const char*>(marker->data), marker->data_length);
    *captureTime = readExifFields(app1).captureTime;
  }
  info.out_color_space = JCS_GRAYSCALE;
  info.scale_num = 1;
  info.scale_denom = ScaleDenominator(info.image_width);
  jpeg_calc_output_dimensions(&info);
  if (static_cast<unsigned long long>(info.output_width) * info.output_height > kMaxAnalysisPixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_start_decompress(&info);
  out->width = static_cast<int>(info.output_width);
  out->height = static_cast<int>(info.output_height);
  out->pixels.resize(static_cast<std::size_t>(info.output_width) * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->pixels.data() + static_cast<std::size_t>(info.output_scanline) * info.output_width;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool ReadPhotoSignals(const std::filesystem::path& file, PhotoSignals* out) {
  const std::unique_ptr<std::FILE, FileCloser> opened(std::fopen(file.c_str(), "rb"));
  GreyImage grey;
  std::string captureTime;
  if (!opened || !DecodeGreyJpeg(opened.get(), &grey, &captureTime)) return false;
  *out = analyseGreyImage(grey.pixels.data(), grey.width, grey.height, grey.width);
  out->captureTime = std::move(captureTime);
  return true;
}

}  // namespace lum::mac
