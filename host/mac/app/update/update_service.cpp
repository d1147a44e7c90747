#include "update/update_service.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "bridge/bridge_protocol.h"
#include "bridge/main_thread.h"
#include "update/user_settings.h"

namespace lum::mac {
namespace {

constexpr char kManifestURLEnv[] = "LUM_UPDATE_MANIFEST_URL";
constexpr char kManifestURLSetting[] = "LUMUpdateManifestURL";
constexpr long kMaxRedirects = 5;

size_t appendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

struct CurlHeaders {
  curl_slist* list = nullptr;
  ~CurlHeaders() { curl_slist_free_all(list); }
};

// libcurl and its TLS library set up their process-wide state once, from
// the main thread, before any request thread exists.
void prepareCurl() {
  static std::once_flag ready;
  std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One GET of `url`, bypassing every cache on the way; blocks for at most
// `timeout`.
ManifestResponse fetchManifest(const std::string& url, std::chrono::milliseconds timeout) {
  ManifestResponse response;
  CURL* curl = curl_easy_init();
  if (!curl) {
    response.transportError = "无法创建 HTTP 请求";
    return response;
  }
  CurlHeaders headers;
  headers.list = curl_slist_append(headers.list, "Cache-Control: no-cache");
  headers.list = curl_slist_append(headers.list, "Pragma: no-cache");
  const std::string userAgent = "lum-selection/" + UpdateService::currentVersion();
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Worker threads must not take signals for name resolution time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Neither the address nor a redirect may point at local files or other
  // protocols.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    response.transportError = *errorText ? errorText : curl_easy_strerror(code);
  } else {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  }
  curl_easy_cleanup(curl);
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
  prepareCurl();
  std::thread([url = *url, timeout = timeout_, completion = std::move(completion)] {
    UpdateCheckResult result = decideUpdateResult(fetchManifest(url, timeout), currentVersion());
    postToMainThread([completion, result = std::move(result)] { completion(result); });
  }).detach();
}

}  // namespace lum::mac
