/*
 * Connects the cache and photo task methods to a temporary cache root and one shared runtime, and
 * reaches the photo server over HTTP. Tests shape what the server answers through its photo folder
 * and its faults, then act on the cache through call(), which goes through the dispatcher.
 */
#include "cache_server.h"

#include <gtest/gtest.h>

#include <chrono>

#include "cache.h"
#include "imageio/vips_support.h"
#include "json.h"
#include "numbered_jpeg.h"
#include "photo_http.h"
#include "photo_server_urls.h"
#include "photo_tasks.h"

namespace lum::mac {

CacheServerTest::CacheServerTest() : root_(dir_.path() / "photo-cache") {
  RegisterCache(dispatcher_, root_, runtime_);
  RegisterPhotoTasks(dispatcher_, runtime_);
}

// The members are destroyed after this body, so waiting here keeps the server, the folders and the
// dispatcher alive for as long as a worker may run.
CacheServerTest::~CacheServerTest() { EXPECT_TRUE(runtime_->WaitIdle(std::chrono::seconds(60))); }

void CacheServerTest::SetUpTestSuite() { ASSERT_TRUE(StartVips()); }

void CacheServerTest::addPhotos(const std::string& orderId, const std::string& lineId,
                                const std::vector<std::string>& names, int width, int height) const {
  int number = 1;
  for (const std::string& name : names) {
    // The numbers restart at 1 with each call and follow the order of `names`.
    dir_.writeFile(server_.photosDir() / orderId / lineId / name, samples::numberedJpeg(number++, width, height));
  }
}

PhotoManifest CacheServerTest::manifest(const std::string& orderId, const std::string& lineId) const {
  PhotoManifest manifest;
  std::string error;
  EXPECT_TRUE(FetchManifest(server_.baseUrl(), "", orderId, lineId, &manifest, &error)) << error;
  return manifest;
}

void CacheServerTest::fault(const std::string& fault) const {
  std::string error;
  const Json parsed = Json::parse(fault, &error);
  // A failed ASSERT leaves this helper, not the test that called it.
  ASSERT_EQ(error, "") << fault;
  server_.addFault(parsed);
}

std::string CacheServerTest::serverImage(const std::string& photoId, const std::string& kind) const {
  const PhotoHttpResult result = PhotoHttpGet(photoFileUrl(server_.baseUrl(), photoId, kind), "", 30);
  EXPECT_EQ(result.statusCode, 200) << photoId << "/" << kind;
  return result.body;
}

std::string CacheServerTest::call(std::string_view method, std::string_view params) const {
  return dispatcher_.Dispatch(method, params);
}

}  // namespace lum::mac
