#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lum::server {

struct PhotoFile;

// JPEG previews of photos, each made once with the project's preview code
// and kept as a file in a folder of its own, which the destructor removes.
// Any thread; concurrent requests for the same image wait for one making.
class PreviewStore {
 public:
  // A store in a fresh folder under the system temp folder; null with
  // `error` set when the folder cannot be made.
  static std::unique_ptr<PreviewStore> Create(std::string* error);
  ~PreviewStore();
  PreviewStore(const PreviewStore&) = delete;
  PreviewStore& operator=(const PreviewStore&) = delete;

  // Sets `jpeg` to the file holding `photo`'s preview no larger than `edge`
  // on its long side, made on the first request for this version of the
  // photo (its size and modification time). The file is complete and never
  // changes while the store lives. False with `error` set when no preview
  // can be made; a later request tries again.
  bool Get(const PhotoFile& photo, int edge, std::filesystem::path* jpeg, std::string* error);

 private:
  struct Slot {
    std::mutex mutex;
    bool made = false;  // guarded by mutex
  };

  explicit PreviewStore(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::shared_ptr<Slot> SlotFor(const std::string& key);

  const std::filesystem::path dir_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;  // guarded by mutex_
};

}  // namespace lum::server
