#pragma once

#include "config.h"
#include "json.h"

namespace lum {

class Host;

// The page's connection and cache settings, as the configuration holds
// them: "serverUrl", "apiBase", "tenantId", "cacheMaxSizeGb" and
// "cacheRetentionDays", each normalised here and nowhere else, plus
// "atDefault", the names of those still at the host's default. The tokens
// are not settings of the host: they stay with the page.
Json hostSettingsJson(const Config& config);

// `config` with the members of `settings` that are known and of the right
// kind, normalised: the server as normalizeServerUrl gives it (blank stays
// blank: no server chosen), a blank apiBase back to the default, the tenant
// as normalizeTenantId gives it, the limits as whole numbers from 0 (no
// limit). Anything else in `settings` is ignored.
Config withHostSettings(Config config, const Json& settings);

// "get_host_settings" answers hostSettingsJson; "save_host_settings" takes
// "settings", writes config.json and answers what was saved.
void registerHostSettings(Host& host);

}  // namespace lum
