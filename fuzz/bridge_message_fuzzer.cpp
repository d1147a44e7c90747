// A message the page posts on the bridge (the one string the page script
// makes of a call, as anything on the page may post it): it is read, then
// dropped, answered, or run through the host, and
// whatever text goes back to the page as the message's reply is well-formed
// UTF-8 (the engine takes nothing else) holding a JSON object.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/bridge_protocol.h"
#include "json.h"
#include "lum_host.h"
#include "utf8.h"

namespace {

// A host with the core alone: every method the table knows answers without
// touching the machine (no handler is registered).
lum_host* coreHost() {
  static lum_host* const host = lum_host_create("/tmp/lum-fuzz-bridge-host", nullptr, nullptr);
  return host;
}

void checkAnswerText(const std::string& text) {
  std::string error;
  const lum::Json value = lum::Json::parse(text, &error);
  if (!error.empty() || !value.isObject() || !lum::isValidUtf8(text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const lum::mac::CallPlan plan = lum::mac::planCall(lum::mac::readPostedCall(message));
  switch (plan.action) {
    case lum::mac::CallPlan::Action::drop:
      return 0;
    case lum::mac::CallPlan::Action::reply:
      checkAnswerText(plan.text);
      return 0;
    case lum::mac::CallPlan::Action::run: {
      if (plan.method.empty() || !(plan.text.starts_with('{') || plan.text.starts_with('['))) std::abort();
      checkAnswerText(lum::mac::callHost(coreHost(), plan.method, plan.text));
      return 0;
    }
  }
  std::abort();
}
