/*
 * Keeps preview JPEGs as files in a temp folder owned by the store, one for each photo version and
 * edge. Get turns the photo and edge into a key, fetches that key's slot through SlotFor, and
 * makes the image while holding the slot's lock alone, so different images can be made at the same
 * time.
 */
#include "preview_store.h"

#include <cstdlib>
#include <system_error>

#include "failure.h"
#include "replacing_file.h"
#include "imageio/preview_jpeg.h"
#include "photo_library.h"

namespace lum::server {

std::unique_ptr<PreviewStore> PreviewStore::Create(std::string* error) {
  std::error_code tempError;
  std::string pattern = (std::filesystem::temp_directory_path(tempError) / "lum-photo-server-XXXXXX").string();
  // mkdtemp replaces the X's in place, so from here on pattern names the real folder.
  if (tempError || !mkdtemp(pattern.data())) {
    fail(error, "无法创建预览目录 '" + pattern + "'");
    return nullptr;
  }
  return std::unique_ptr<PreviewStore>(new PreviewStore(pattern));
}

PreviewStore::~PreviewStore() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

bool PreviewStore::Get(const PhotoFile& photo, int edge, std::filesystem::path* jpeg, std::string* error) {
  const std::string key = photo.photoId + "-" + std::to_string(edge) + "-" + std::to_string(photo.size) + "-" +
                          std::to_string(photo.modifiedNs);
  const std::filesystem::path file = dir_ / (key + ".jpg");
  const std::shared_ptr<Slot> slot = SlotFor(key);
  // Held while making: a second request for the same image waits for this
  // one instead of making it again.
  const std::lock_guard<std::mutex> lock(slot->mutex);
  if (!slot->made) {
    std::string bytes;
    std::string reason;
    if (!mac::MakePreviewJpeg(photo.path.string(), edge, &bytes, &reason)) {
      return fail(error, "无法生成预览 '" + photo.fileName + "'：" + reason);
    }
    // Written aside and renamed into place, so no reader sees half a file.
    if (!replaceFileContents(file, bytes)) return fail(error, "无法保存预览 '" + file.string() + "'");
    // Set only once the file is in place, so a failed attempt leaves it false and the next caller
    // tries again.
    slot->made = true;
  }
  *jpeg = file;
  return true;
}

std::shared_ptr<PreviewStore::Slot> PreviewStore::SlotFor(const std::string& key) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A new key inserts a null pointer, filled below; mutex_ guards only this lookup and is released
  // before the slot's own mutex is taken.
  std::shared_ptr<Slot>& slot = slots_[key];
  if (!slot) slot = std::make_shared<Slot>();
  return slot;
}

}  // namespace lum::server
