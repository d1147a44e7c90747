#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace lum::test {

// Spins the default main loop until `done` holds; false after `timeoutMs`.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 15000);
// Runs what is already queued on the main loop.
void spinPending();

// Runs `body` as an async function in the page of `view` and spins the main
// loop until it settles; answers the JSON text of its result, or "throws: "
// and the message of what it threw.
std::string runPageScript(WebKitWebView* view, const std::string& body);

// Loads `uri` in `view`; false when it has not finished loading in time.
bool loadAndWait(WebKitWebView* view, const char* uri);

}  // namespace lum::test
