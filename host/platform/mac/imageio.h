#pragma once

namespace lum {
class CommandDispatcher;
class SessionRoots;
}  // namespace lum

namespace lum::mac {

// Registers read_raw_preview_data_url, a JPEG preview of an image file inside
// `roots` (camera RAW files included) as a data URL, and read_photo_details,
// what its header says of its taking (photo_details.h). `roots` must outlive
// the dispatcher. The handlers keep no state and run on any thread.
void RegisterImageIO(CommandDispatcher& dispatcher, SessionRoots& roots);

}  // namespace lum::mac
