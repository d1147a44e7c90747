#include "authorization.h"

#include <string_view>

#include "text_trim.h"

namespace lum::server {
namespace {

// The credentials of a "Bearer <credentials>" header (the scheme in any
// case), or nullopt for another scheme or none.
std::optional<std::string_view> BearerCredentials(std::string_view header) {
  constexpr std::string_view kScheme = "bearer";
  header = trimBlank(header);
  if (header.size() <= kScheme.size() || (header[kScheme.size()] != ' ' && header[kScheme.size()] != '\t')) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if ((header[i] | 0x20) != kScheme[i]) return std::nullopt;
  }
  const std::string_view credentials = trimBlank(header.substr(kScheme.size()));
  if (credentials.empty()) return std::nullopt;
  return credentials;
}

// Takes as long for a near miss as for a far one, so that timing tells an
// attacker nothing about the token.
bool SameSecret(std::string_view given, std::string_view secret) {
  unsigned char difference = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    difference |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : ~secret[i]));
  }
  return difference == 0;
}

}  // namespace

const char* AuthorizationName(Authorization authorization) {
  switch (authorization) {
    case Authorization::Valid: return "valid";
    case Authorization::Invalid: return "invalid";
    case Authorization::Absent: return "absent";
  }
  return "absent";
}

Authorization CheckAuthorization(const std::optional<std::string>& header, const std::string& token) {
  if (!header) return Authorization::Absent;
  const std::optional<std::string_view> credentials = BearerCredentials(*header);
  if (!credentials) return Authorization::Invalid;
  return token.empty() || SameSecret(*credentials, token) ? Authorization::Valid : Authorization::Invalid;
}

}  // namespace lum::server
