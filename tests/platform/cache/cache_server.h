#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cache/photo_manifest.h"
#include "command_dispatcher.h"
#include "event_recorder.h"
#include "event_sink.h"
#include "photo_server_process.h"
#include "task_runtime/task_runtime.h"
#include "temp_dir.h"

namespace lum::mac {

// A lum-photo-server with order lines of small numbered JPEGs, and the cache
// and task methods on a cache root and a task runtime of their own, whose
// events are recorded.
class CacheServerTest : public ::testing::Test {
 protected:
  CacheServerTest();
  // Lets every worker end first.
  ~CacheServerTest() override;
  static void SetUpTestSuite();

  // Writes one numbered JPEG per name into the order line's folder ("x.jpg
  // .uploading" stands for a photo not yet uploaded).
  void addPhotos(const std::string& orderId, const std::string& lineId, const std::vector<std::string>& names,
                 int width = 96, int height = 64) const;
  // The manifest as the server gives it now.
  PhotoManifest manifest(const std::string& orderId, const std::string& lineId) const;
  // POST /control/faults with the JSON text `fault`.
  void fault(const std::string& fault) const;
  // The image bytes the server gives for a photo and a kind.
  std::string serverImage(const std::string& photoId, const std::string& kind) const;

  std::string call(std::string_view method, std::string_view params) const;

  lum::test::TempDir dir_;
  lum::test::PhotoServerProcess server_;
  std::filesystem::path root_;
  std::shared_ptr<EventSink> sink_ = std::make_shared<EventSink>();
  test::EventRecorder events_{*sink_};
  std::shared_ptr<TaskRuntime> runtime_ = std::make_shared<TaskRuntime>(sink_);
  CommandDispatcher dispatcher_;
};

}  // namespace lum::mac
