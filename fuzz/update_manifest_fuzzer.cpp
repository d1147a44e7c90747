// The update manifest, from the order service's host or whatever answers in
// its place: any body gives one of the three results, whose line and alert
// texts are well formed, and version order never contradicts itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "json.h"
#include "update/update_manifest.h"
#include "utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const long status = input.ConsumeBool() ? 200 : input.ConsumeIntegralInRange<long>(0, 999);
  const std::string current = input.ConsumeRandomLengthString(32);
  const std::string body = input.ConsumeRemainingBytesAsString();

  const lum::mac::UpdateCheckResult result = lum::mac::decideUpdateResult({std::nullopt, status, body}, current);
  const std::string line = lum::mac::updateResultLine(result);
  std::string error;
  if (!lum::Json::parse(line, &error).isObject() || !lum::isValidUtf8(line)) std::abort();
  lum::mac::updateAlertText(result, current);

  if (const auto manifest = lum::mac::parseLatestManifest(body)) {
    const std::string& remote = manifest->version;
    if (lum::mac::isNewer(remote, current) && lum::mac::isNewer(current, remote)) std::abort();
    if (lum::mac::isNewer(remote, remote)) std::abort();
  }
  return 0;
}
