/*
 * Turns one reply datagram into a hostname, a port and an ordered list of candidate addresses, or
 * nothing when it is malformed.
 */
#include "network/discovery_reply.h"

#include "json.h"
#include "network/discovery.h"
#include "saturating.h"

namespace lum::mac {

std::optional<DiscoveryReply> ParseDiscoveryReply(std::string_view datagram, const std::string& sender) {
  std::string error;
  const Json body = Json::parse(datagram, &error);
  if (!error.empty() || !body.isObject()) return std::nullopt;
  DiscoveryReply reply;
  reply.hostname = body["hostname"].asString();
  if (reply.hostname.empty()) return std::nullopt;
  const Json& port = body["port"];
  reply.port = port.isNumber() ? truncateSaturated<int>(port.asDouble()) : kPhotoServerPort;
  // The sender goes first because ChooseAddress takes the first candidate that accepts a
  // connection.
  reply.candidates.push_back(sender);
  for (const Json& entry : body["ips"].items()) reply.candidates.push_back(entry["ip"].asString());
  return reply;
}

}  // namespace lum::mac
