/*
 * Looks for photo servers in stages that draw on one shared time budget: a health check of this
 * machine, a broadcast query, then a subnet scan. Each stage gets only what the earlier ones left,
 * and its rows are appended to the same answer, so the order of stages is the order of rows.
 */
#include "network/discovery.h"

#include <algorithm>
#include <utility>

#include "network/broadcast_query.h"
#include "network/health_check.h"
#include "network/subnet_scan.h"
#include "saturating.h"

namespace lum::mac {
namespace {

constexpr int kDefaultBudgetMs = 6000;
constexpr int kLocalHealthLimitMs = 800;
constexpr int kBroadcastWindowMs = 1200;

}  // namespace

Json MakeServerRow(std::string hostname, std::string ip, int port, bool isLocal, std::string_view source) {
  Json::Object members;
  members.reserve(6);
  members.emplace_back("hostname", Json(std::move(hostname)));
  members.emplace_back("ip", Json(std::move(ip)));
  members.emplace_back("port", Json(port));
  members.emplace_back("isLocal", Json(isLocal));
  members.emplace_back("is_local", Json(isLocal));
  members.emplace_back("source", Json(source));
  return Json(std::move(members));
}

bool HasRowWithIp(const Json::Array& rows, std::string_view address) {
  return std::any_of(rows.begin(), rows.end(), [&](const Json& row) { return row["ip"].stringValue() == address; });
}

Json::Array DiscoverPhotoServers(int budgetMs) {
  const DiscoveryBudget budget(budgetMs);
  Json::Array answer;
  if (const int remaining = budget.remainingMs(); remaining >= 1) {
    if (HttpHealthOk("127.0.0.1", kPhotoServerPort, std::min(remaining, kLocalHealthLimitMs))) {
      answer.push_back(MakeServerRow("本机", "127.0.0.1", kPhotoServerPort, true, "localhost"));
    }
  }
  // With the default 6000 ms, the local check takes up to 800 and this stage up to 1200, which
  // leaves about 4000 for the scan.
  if (const int remaining = budget.remainingMs(); remaining > 0) {
    for (Json& row : QueryByBroadcast(std::min(remaining, kBroadcastWindowMs))) answer.push_back(std::move(row));
  }
  if (answer.empty() && budget.remainingMs() > 0) ScanSubnets(budget, &answer);
  return answer;
}

int DiscoveryBudgetMs(const Json& timeoutMs) {
  if (!timeoutMs.isNumber()) return kDefaultBudgetMs;
  // The fraction is dropped before the sign test: 0.9 becomes 0 and so gives the default, while
  // 1500.7 gives 1500.
  const int budget = truncateSaturated<int>(timeoutMs.asDouble());
  return budget > 0 ? budget : kDefaultBudgetMs;
}

}  // namespace lum::mac
