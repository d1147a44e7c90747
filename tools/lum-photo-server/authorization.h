#pragma once

#include <optional>
#include <string>

namespace lum::server {

enum class Authorization { Valid, Invalid, Absent };

// "valid", "invalid" or "absent": the word the sync log records.
const char* AuthorizationName(Authorization authorization);

// How a request's Authorization header (nullopt: not sent) stands against
// `token`. Without a token (empty) any bearer credentials count as valid.
Authorization CheckAuthorization(const std::optional<std::string>& header, const std::string& token);

}  // namespace lum::server
