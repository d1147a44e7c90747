#pragma once

#include <filesystem>

namespace lum::bench {

// Colour noise drawn at 320x213 and enlarged `scale` times in square cells,
// saved as a JPEG at quality 80: about 300 KB at scale 4 (1280x852, whose
// 320 px thumbnail takes about 30 KB). Noise, because it barely compresses,
// so every photo costs its full size on the wire. Needs libvips started.
void writeNoisePhoto(const std::filesystem::path& file, int scale);

// `count` such photos, IMG_1000.jpg, IMG_1001.jpg..., into `folder`
// (created when missing).
void writeNoisePhotos(const std::filesystem::path& folder, int count, int scale);

}  // namespace lum::bench
