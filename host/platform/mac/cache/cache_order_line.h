#pragma once

#include <filesystem>
#include <string>

namespace lum {
class Json;
}  // namespace lum

namespace lum::mac {

// One order line named in a cache request.
struct CacheOrderLine {
  std::string tenantId;  // normalised
  std::string orderId;
  std::string orderLineId;
  int shootRound = 1;

  std::filesystem::path OrderDir(const std::filesystem::path& cacheRoot) const;
};

// The payload's normalised "tenantId"; a payload that is not an object reads
// as an empty one.
std::string ReadTenantId(const Json& payload);
// "orderId" and "orderLineId" (strings of another kind read as empty) and
// "shootRound" of `source`, with the given tenant.
CacheOrderLine ReadCacheOrderLine(const Json& source, std::string tenantId);

}  // namespace lum::mac
