#include <gtest/gtest.h>

#include "photo_server_urls.h"

namespace lum {
namespace {

TEST(PhotoServerUrls, NormaliseTheBaseAndKeepEachIdOneSegment) {
  EXPECT_EQ(photoManifestUrl("192.168.1.5:18765/", "A01", "L7"),
            "http://192.168.1.5:18765/api/photos/orders/A01/lines/L7/manifest");
  EXPECT_EQ(photoManifestUrl("", "a/b c", "../x"),
            "http://127.0.0.1:18765/api/photos/orders/a%2Fb%20c/lines/..%2Fx/manifest");
  EXPECT_EQ(photoManifestUrl("https://srv", "..", "."), "https://srv/api/photos/orders/%2E%2E/lines/%2E/manifest");
  EXPECT_EQ(photoFileUrl(" https://srv/ ", "p1", "thumb"), "https://srv/api/photos/p1/thumb");
  EXPECT_EQ(photoFileUrl("srv", "p?1#", "preview"), "http://srv/api/photos/p%3F1%23/preview");
}

}  // namespace
}  // namespace lum
