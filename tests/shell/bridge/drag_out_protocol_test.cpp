/*
 * Checks which lines of a URI list are taken as local files for a drag, and how many at most.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/drag_out_protocol.h"

namespace lum::mac {
namespace {

TEST(DragOutProtocol, OnlyLocalFilesOfTheUriListGoWithTheDrag) {
  using Uris = std::vector<std::string>;
  // Kept entries come back as written, with escapes such as %E5 not decoded. Local means a file
  // URI with an empty host or localhost. A malformed escape such as %ZZ costs its own line, not
  // the rest.
  const struct {
    const char* what;
    std::string list;
    Uris uris;
  } cases[] = {
      {"CRLF-ended", "file:///a/1.jpg\r\nfile:///b/%E5%A9%9A%202.jpg\r\n", {"file:///a/1.jpg", "file:///b/%E5%A9%9A%202.jpg"}},
      {"LF-ended, no end", "file:///a/1.jpg\nfile:///a/2.jpg", {"file:///a/1.jpg", "file:///a/2.jpg"}},
      {"comments and blank lines", "# photos\r\n\r\nfile:///a/1.jpg\r\n", {"file:///a/1.jpg"}},
      {"not local files", "http://host/a.jpg\r\nfile://other-host/a.jpg\r\n/a/1.jpg\r\nfile:a.jpg\r\n", {}},
      {"this machine by name", "file://localhost/a/1.jpg\r\n", {"file://localhost/a/1.jpg"}},
      {"a bad escape", "file:///a/%ZZ.jpg\r\nfile:///a/ok.jpg\r\n", {"file:///a/ok.jpg"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(draggedFileUris(c.list), c.uris) << c.what;

  std::string many;
  // The <= builds one entry more than the limit, so the cap itself is what is tested.
  for (std::size_t i = 0; i <= kMaxDraggedFiles; ++i) many += "file:///p/" + std::to_string(i) + ".jpg\r\n";
  EXPECT_EQ(draggedFileUris(many).size(), kMaxDraggedFiles);
}

}  // namespace
}  // namespace lum::mac
