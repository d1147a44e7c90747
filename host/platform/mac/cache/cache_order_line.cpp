/*
 * Turns request JSON into the key of one order line and maps that key to its directory under the
 * cache root.
 */
#include "cache/cache_order_line.h"

#include "json.h"
#include "photo_cache.h"
#include "photo_task.h"

namespace lum::mac {

std::filesystem::path CacheOrderLine::OrderDir(const std::filesystem::path& cacheRoot) const {
  return cacheOrderDir(cacheRoot, tenantId, orderId, orderLineId, shootRound);
}

std::string ReadTenantId(const Json& payload) { return normalizeTenantId(payload["tenantId"].stringValue()); }

// Takes the tenant as given, so the caller normalises it first, as ReadTenantId does.
CacheOrderLine ReadCacheOrderLine(const Json& source, std::string tenantId) {
  return {std::move(tenantId), source["orderId"].asString(), source["orderLineId"].asString(),
          shootRoundFromJson(source["shootRound"])};
}

}  // namespace lum::mac
