/*
 * Registers three handlers by name with the dispatcher; they answer in JSON with a ping result, a
 * list of photo servers or this machine's identity. They share no state, so each call stands
 * alone.
 */
#include "network.h"

#include <limits.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "build_settings.h"
#include "command_dispatcher.h"
#include "json.h"
#include "network/discovery.h"
#include "network/ping.h"
#include "text_trim.h"

namespace lum::mac {
namespace {

Json TestHostReachable(const Json& params) {
  bool reachable = false;
  std::string error;
  // A false return means the ping itself failed, and throws; whether the host answered comes back
  // through `reachable`.
  if (!Ping(SystemPingProgram(), params["host"].stringValue(), &reachable, &error)) {
    throw std::runtime_error("执行 ping 失败：" + (error.empty() ? std::string("未知错误") : error));
  }
  return Json(reachable);
}

Json DiscoverPhotoServer(const Json& params) {
  return Json(DiscoverPhotoServers(DiscoveryBudgetMs(params["timeoutMs"])));
}

std::string ClientName() {
  // The zeroed array is one byte longer than the size passed to gethostname, so the text ends in
  // NUL even if the name is cut short.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  const std::string_view trimmed = trimBlank(name);
  return trimmed.empty() ? "未知客户端" : std::string(trimmed);
}

Json GetPhotoClientIdentity(const Json&) {
  const std::string name = ClientName();
  Json::Object members;
  members.emplace_back("clientId", Json(name));
  members.emplace_back("clientName", Json(name));
  members.emplace_back("version", Json(build::versionOr("0.1.0")));
  return Json(std::move(members));
}

}  // namespace

void RegisterNetwork(CommandDispatcher& dispatcher) {
  dispatcher.Register("test_host_reachable", TestHostReachable);
  dispatcher.Register("discover_photo_server", DiscoverPhotoServer);
  dispatcher.Register("get_photo_client_identity", GetPhotoClientIdentity);
}

}  // namespace lum::mac
