#include "update/update_service.h"

#include <cstdint>
#include <cstdlib>
#include <thread>

#include "bridge/bridge_protocol.h"
#include "bridge/main_thread.h"
#include "lum_host.h"
#include "update/user_settings.h"

namespace lum::mac {
namespace {

constexpr char kManifestURLEnv[] = "LUM_UPDATE_MANIFEST_URL";
constexpr char kManifestURLSetting[] = "LUMUpdateManifestURL";
constexpr long kMaxRedirects = 5;
// A manifest is a few hundred bytes; anything near this is no manifest, and
// an endless answer must not take the memory.
constexpr std::uint64_t kMaxManifestBytes = 1u << 20;

// One GET of `url`, bypassing every cache on the way; blocks for at most
// `timeout`.
ManifestResponse fetchManifest(const std::string& url, std::chrono::milliseconds timeout) {
  const std::string userAgent = "lum-selection/" + UpdateService::currentVersion();
  const lum_http_get_settings settings{.limit_seconds = std::chrono::duration<double>(timeout).count(),
                                       .max_redirects = kMaxRedirects,
                                       .max_body_bytes = kMaxManifestBytes,
                                       .no_cache = 1,
                                       .user_agent = userAgent.c_str(),
                                       .bad_url_message = kInvalidManifestURL};
  lum_http_answer answer{};
  ManifestResponse response;
  if (!lum_http_get(url.c_str(), &settings, &answer)) response.transportError = answer.error ? answer.error : "";
  response.status = answer.status;
  if (answer.body) response.body.assign(answer.body, answer.body_size);
  lum_http_answer_free(&answer);
  return response;
}

}  // namespace

std::optional<std::string> UpdateService::manifestURL() {
  return resolveManifestURL(std::getenv(kManifestURLEnv), userSetting(kManifestURLSetting),
                            defaultManifestURL());
}

std::string UpdateService::currentVersion() { return hostVersion(); }

void UpdateService::check(Completion completion) const {
  const std::optional<std::string> url = manifestURL();
  if (!url) {
    completion(UpdateFailed{kInvalidManifestURL});
    return;
  }
  // libcurl's process-wide set-up runs here, on the main thread, before
  // any request thread exists.
  lum_http_prepare();
  std::thread([url = *url, timeout = timeout_, completion = std::move(completion)] {
    UpdateCheckResult result = decideUpdateResult(fetchManifest(url, timeout), currentVersion());
    postToMainThread([completion, result = std::move(result)] { completion(result); });
  }).detach();
}

}  // namespace lum::mac
