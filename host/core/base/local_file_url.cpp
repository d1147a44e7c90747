/*
 * Encodes slashes too, making the path one segment: "/a b" ends as "%2Fa%20b".
 */
#include "local_file_url.h"

#include "url_text.h"

namespace lum {

std::string localFileUrl(std::string_view path) { return "lum://local/" + percentEncodeExcept(path, ""); }

}  // namespace lum
