/*
 * Keeps an ordered list of faults and hands them out by request path. Add checks a JSON
 * description and appends it, Take picks the first fault whose prefix fits the path, and
 * SleepUntil lets a request pause in a way that Reset and Stop can cut short. One mutex guards the
 * list, the reset count and the stop flag.
 */
#include "faults.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "failure.h"
#include "json_fields.h"

namespace lum::server {
namespace {

// Both the kind check and the reading go by this table, so a field of Fault that is not listed
// here is refused as unknown.
constexpr JsonField<Fault> kFaultFields[] = {
    {"match", &Fault::match},
    {"status", &Fault::status},
    {"body", &Fault::body},
    {"stallMs", &Fault::stallMs},
    {"resetAfterBytes", &Fault::resetAfterBytes},
    {"bytesPerSecond", &Fault::bytesPerSecond},
    {"extraBytes", &Fault::extraBytes},
    {"headerBytes", &Fault::headerBytes},
    {"headerLineBytes", &Fault::headerLineBytes},
    {"contentType", &Fault::contentType},
    {"times", &Fault::times},
};

// A test that misspells a key or a kind should hear so, not get a fault
// that silently does nothing.
bool CheckKinds(const Json& request, std::string* error) {
  if (!request.isObject()) return fail(error, "故障描述必须是 JSON 对象");
  for (const auto& [key, value] : request.members()) {
    const auto field = std::find_if(std::begin(kFaultFields), std::end(kFaultFields),
                                    [&name = key](const JsonField<Fault>& f) { return name == f.key; });
    if (field == std::end(kFaultFields)) return fail(error, "未知的故障字段：" + key);
    // The expected kind follows from the type of the member pointer: text for a string member,
    // otherwise a whole number from 0 up. So 2.0 passes, while 2.5 and -1 do not.
    const bool isText = std::holds_alternative<std::string Fault::*>(field->member);
    const bool fits = isText ? value.isString()
                             : value.isNumber() && value.asDouble() >= 0 && std::trunc(value.asDouble()) == value.asDouble();
    if (!fits) return fail(error, "故障字段类型不对：" + key + (isText ? " 应为字符串" : " 应为非负整数"));
  }
  return true;
}

}  // namespace

bool FaultSwitches::Add(const Json& request, std::string* error) {
  if (!CheckKinds(request, error)) return false;
  Fault fault;
  readJsonFields<Fault>(request, kFaultFields, fault);
  if (!fault.match.starts_with('/')) return fail(error, "故障字段 match 必须是以 / 开头的路径前缀");
  // Tested only when the key was given, so the default is not held to this range.
  if (request.has("status") && (fault.status < 100 || fault.status > 599)) {
    return fail(error, "故障字段 status 必须在 100 到 599 之间");
  }
  if (request.has("times") && fault.times < 1) return fail(error, "故障字段 times 至少为 1");
  if (fault.headerLineBytes < 1) return fail(error, "故障字段 headerLineBytes 至少为 1");
  const std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(std::move(fault));
  return true;
}

void FaultSwitches::Reset() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
    // A count rather than a flag, so nothing has to be cleared later: a sleeper that began at 2
    // wakes when it becomes 3, while one that begins at 3 sleeps on.
    ++resets_;
  }
  stopped_.notify_all();
}

// The earliest added match wins, so "/a" added before "/a/b" hides it. With no match the answer is
// a default Fault.
Fault FaultSwitches::Take(std::string_view path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found =
      std::find_if(faults_.begin(), faults_.end(), [path](const Fault& fault) { return path.starts_with(fault.match); });
  if (found == faults_.end()) return {};
  // Copied first, because the erase below destroys the element. With times 2, the first call
  // leaves 1 and the second removes the fault; one whose times is not above 0 stays until Reset.
  Fault fault = *found;
  if (found->times > 0 && --found->times == 0) faults_.erase(found);
  return fault;
}

// False only when stopping; a passed deadline and a reset both answer true.
bool FaultSwitches::SleepUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t resets = resets_;
  stopped_.wait_until(lock, deadline, [&] { return stopping_ || resets_ != resets; });
  return !stopping_;
}

void FaultSwitches::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
}

}  // namespace lum::server
