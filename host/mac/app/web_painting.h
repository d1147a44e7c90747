#pragma once

#include <filesystem>

namespace lum::mac {

// Whether the device folder `dev` holds a GPU this process may open: a DRM
// render node (how Mesa reaches one) or an NVIDIA device (how its own driver
// does). Without one, GL runs on a software rasteriser.
bool hasUsableGpu(const std::filesystem::path& dev);

// The web engine paints with GL by default. Without a GPU that GL is a
// software rasteriser: slower than the engine's own CPU painter, and it keeps
// its textures in the page's memory (scrolling a grid of 2,000 photos grew
// that by 40% here, against 10% painted on the CPU). So without a GPU the
// web processes paint on the CPU. They read the setting when they start:
// call this before the first page loads. A value the user set wins.
void chooseWebPainting(const std::filesystem::path& dev = "/dev");

}  // namespace lum::mac
