#pragma once

#include <mutex>
#include <string>

namespace lum::mac {

// Scripts for one web view, gathered from any thread until the main thread
// takes them all at once. A burst of task events, hundreds a second while
// thumbnails land, then costs the page one evaluation per turn of the main
// loop instead of one each: one message to the web process, one script to
// compile. Any thread.
class ScriptBatch {
 public:
  // Adds `script` after the others; true when the batch was empty, so the
  // caller is the one to have the main thread take it.
  bool add(std::string script);
  // The scripts added since the last take, in order, as one script in which
  // each runs on its own: one that throws does not keep the next from
  // running. Empty when none was added.
  std::string take();

 private:
  std::mutex mutex_;
  std::string scripts_;  // guarded by mutex_
};

}  // namespace lum::mac
