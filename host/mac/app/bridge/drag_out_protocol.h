#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lum::mac {

// The script message the page posts as a drag of photos starts: the drag's
// text/uri-list, which the shell hands to the drop target itself (the
// engine passes a page's uri-list on only as far as it parses as one URL,
// running several URIs together).
inline constexpr char kDragOutMessageName[] = "lumDragOut";

// At most this many files go with one drag.
inline constexpr std::size_t kMaxDraggedFiles = 10000;

// The file URIs of a text/uri-list (RFC 2483: a URI a line, CRLF or LF,
// "#" lines are comments), each one a local file's URI. Anything else (an
// http URI, a relative one, one that names no absolute path) is left out,
// and so is everything past kMaxDraggedFiles.
std::vector<std::string> draggedFileUris(std::string_view uriList);

}  // namespace lum::mac
