// The HTTP client's face in the C interface, for the shell's update check.

#include <cstdlib>
#include <string>

#include "c_text.h"
#include "lum_host.h"
#include "photo_http.h"

namespace {

lum::mac::HttpGetSettings getSettings(const lum_http_get_settings& settings) {
  // A C caller may leave either string null; it becomes empty here, since a std::string cannot be
  // built from a null pointer. With an empty stop check, the request runs to its end or its time
  // limit.
  return {.maxRedirects = settings.max_redirects,
          .noCache = settings.no_cache != 0,
          .userAgent = settings.user_agent ? settings.user_agent : "",
          .badUrlMessage = settings.bad_url_message ? settings.bad_url_message : "",
          .maxBodyBytes = settings.max_body_bytes,
          .stop = {}};
}

lum_http_answer answerFor(const lum::mac::PhotoHttpResult& result) {
  lum_http_answer answer{};
  answer.ok = result.ok ? 1 : 0;
  answer.status = static_cast<long>(result.statusCode);
  answer.body = lum::duplicateForC(result.body);
  // A null body is reported with size 0, so the pair stays consistent when no copy could be made.
  answer.body_size = answer.body ? result.body.size() : 0;
  // Stays null for an answered request, even one with status 404, because `ok` covers transport
  // alone.
  if (!result.ok) answer.error = lum::duplicateForC(result.error);
  return answer;
}

}  // namespace

extern "C" {

void lum_http_prepare(void) { lum::mac::PrepareHttp(); }

int lum_http_get(const char* url, const lum_http_get_settings* settings, lum_http_answer* answer) {
  // With a null argument nothing is written, so `answer` keeps what it held. Otherwise it is
  // overwritten without being freed; release an earlier answer first.
  if (!url || !settings || !answer) return 0;
  try {
    *answer = answerFor(lum::mac::HttpGet(url, "", settings->limit_seconds, getSettings(*settings)));
  } catch (...) {
    // Out of memory on the way: no answer to tell.
    *answer = lum_http_answer{};
  }
  return answer->ok;
}

void lum_http_answer_free(lum_http_answer* answer) {
  if (!answer) return;
  // Freeing null does nothing, and the reset below leaves both pointers null, so a repeated call
  // has no effect.
  std::free(answer->body);
  std::free(answer->error);
  *answer = lum_http_answer{};
}

}  // extern "C"
