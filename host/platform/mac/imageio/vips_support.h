#pragma once

#include <vips/vips.h>

#include <memory>

namespace lum::mac {

// Starts libvips once for the process, with its operation cache off (a file
// changed on disk must not come back from the cache) and the loaders it marks
// untrusted blocked. False when libvips cannot start. Any thread.
bool StartVips();

// Images are read through libvips' accessors (vips_image_get_width...), not
// their struct fields: GLib recycles object memory between threads in a way
// ThreadSanitizer cannot follow, so direct field access reports false races.
struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using VipsImagePtr = std::unique_ptr<VipsImage, GObjectUnref>;
using VipsSourcePtr = std::unique_ptr<VipsSource, GObjectUnref>;

// Forgets the message a failed libvips call left in its process-wide error
// buffer (the buffer would otherwise grow with every failure).
void ClearVipsError();

// Runs a libvips operation that writes one image through its `out`
// argument; null (and the error forgotten) when it fails.
template <typename Operation>
VipsImagePtr RunVips(Operation operation) {
  VipsImage* out = nullptr;
  if (operation(&out) != 0) {
    ClearVipsError();
    return nullptr;
  }
  return VipsImagePtr(out);
}

}  // namespace lum::mac
