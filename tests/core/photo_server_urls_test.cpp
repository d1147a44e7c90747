#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "photo_server_urls.h"

namespace lum {
namespace {

TEST(PhotoServerUrls, NormaliseTheBaseAndKeepEachIdOneSegment) {
  EXPECT_EQ(photoManifestUrl("192.168.1.5:18765/", "A01", "L7"),
            "http://192.168.1.5:18765/api/photos/orders/A01/lines/L7/manifest");
  EXPECT_EQ(photoManifestUrl("", "a/b c", "../x"),
            "http://127.0.0.1:18765/api/photos/orders/a%2Fb%20c/lines/..%2Fx/manifest");
  // "." and ".." hold nothing that is normally escaped, yet URL handling would resolve them as
  // path steps, so their dots are encoded. In "../x" encoding the slash is enough.
  EXPECT_EQ(photoManifestUrl("https://srv", "..", "."), "https://srv/api/photos/orders/%2E%2E/lines/%2E/manifest");
  EXPECT_EQ(photoFileUrl(" https://srv/ ", "p1", "thumb"), "https://srv/api/photos/p1/thumb");
  EXPECT_EQ(photoFileUrl("srv", "p?1#", "preview"), "http://srv/api/photos/p%3F1%23/preview");
}

TEST(PhotoServerUrls, PhotoReferencesNameOnePhotoOfTheServer) {
  const struct {
    const char* source;
    // No value means that the source is not a reference. The scheme must stand at the very start
    // in lower case, and a non-empty id must follow the kind.
    std::optional<std::string> url;
  } cases[] = {
      {"zet-photo://thumb/p42", "http://srv/api/photos/p42/thumb"},
      {"zet-photo://raw/p42", "http://srv/api/photos/p42/raw"},
      {"zet-photo://preview/p42", "http://srv/api/photos/p42/preview"},
      {"zet-photo://original/p42", "http://srv/api/photos/p42/original"},
      // Unknown kinds read as the original; the id stays one segment.
      {"zet-photo://big/p42", "http://srv/api/photos/p42/original"},
      {"zet-photo:///p42", "http://srv/api/photos/p42/original"},
      {"zet-photo://raw/../admin?x", "http://srv/api/photos/..%2Fadmin%3Fx/raw"},
      {"zet-photo://raw/..", "http://srv/api/photos/%2E%2E/raw"},
      // Local paths.
      {"zet-photo://p42", std::nullopt},
      {"zet-photo://raw/", std::nullopt},
      {"ZET-PHOTO://raw/p42", std::nullopt},
      {"/photos/zet-photo://raw/p42", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(photoReferenceUrl(c.source, "srv/"), c.url) << c.source;
}

}  // namespace
}  // namespace lum
