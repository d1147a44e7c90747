#include "photo_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "authorization.h"
#include "byte_units.h"
#include "faults.h"
#include "json.h"
#include "photo_library.h"
#include "preview_store.h"
#include "reply.h"
#include "sync_log.h"
#include "url_text.h"

namespace lum::server {

struct PhotoServer::Services {
  explicit Services(const ServerOptions& serverOptions)
      : options(serverOptions), library(serverOptions.photos) {}

  const ServerOptions options;
  PhotoLibrary library;
  std::unique_ptr<PreviewStore> previews;
  SyncLog syncLog;
  FaultSwitches faults;
};

namespace {

using Services = PhotoServer::Services;
using Captures = std::vector<std::string>;

// Enough workers that a test's stalled requests do not hold up the others.
constexpr std::size_t kWorkers = 32;
// The packaged library listens with a backlog of 5; when a cache task or a
// test opens more connections at once, the overflow ends in failed requests
// rather than a short wait.
constexpr int kBacklog = 128;
constexpr std::size_t kRequestsPerConnection = 100000;
constexpr std::string_view kControlPrefix = "/control/";
// The request bodies a route reads, at most. A sync body of an order line of
// 20,000 photos is about 6 MB; a fault's body stands in for the largest
// answers the tests need (a manifest past the client's 16 MiB cap).
constexpr std::uint64_t kMaxSyncBodyBytes = 16 * kMiB;
constexpr std::uint64_t kMaxControlBodyBytes = 64 * kMiB;

// The image kinds of a photo; an edge of 0 is the file itself.
struct PhotoKind {
  std::string_view name;
  int edge;
};
constexpr PhotoKind kPhotoKinds[] = {{"raw", 0}, {"original", 0}, {"preview", 2048}, {"thumb", 320}};

Reply Health(Services&, const httplib::Request&, const Captures&) {
  Json status = Json::object();
  status.set("status", "ok");
  return JsonReply(200, status);
}

Reply Manifest(Services& services, const httplib::Request&, const Captures& captures) {
  const std::optional<Json> manifest = services.library.Manifest(captures[0], captures[1]);
  if (!manifest) return ErrorReply(404, "订单行不存在：" + captures[0] + "/" + captures[1]);
  return JsonReply(200, *manifest);
}

Reply Photo(Services& services, const httplib::Request&, const Captures& captures) {
  const std::string& photoId = captures[0];
  const auto kind = std::find_if(std::begin(kPhotoKinds), std::end(kPhotoKinds),
                                 [&](const PhotoKind& k) { return k.name == captures[1]; });
  if (kind == std::end(kPhotoKinds)) return ErrorReply(404, "未知的图片类型：" + captures[1]);
  const std::optional<PhotoFile> photo = services.library.Find(photoId);
  if (!photo) return ErrorReply(404, "照片不存在：" + photoId);
  if (photo->uploading) return ErrorReply(404, "照片尚未上传完成：" + photoId);
  std::filesystem::path file = photo->path;
  std::string error;
  if (kind->edge > 0 && !services.previews->Get(*photo, kind->edge, &file, &error)) return ErrorReply(500, error);
  std::shared_ptr<const ReplyBody> body = ReplyBody::FromFile(file);
  if (!body) return ErrorReply(404, "照片不存在：" + photoId);
  return Reply{200, kind->edge > 0 ? "image/jpeg" : "application/octet-stream", std::move(body)};
}

Json CodeZero() {
  Json ok = Json::object();
  ok.set("code", 0);
  return ok;
}

Reply Sync(Services&, const httplib::Request&, const Captures&) { return JsonReply(200, CodeZero()); }

Reply AddFault(Services& services, const httplib::Request& request, const Captures&) {
  std::string error;
  const Json spec = Json::parse(request.body, &error);
  if (!error.empty()) return ErrorReply(400, "故障描述不是合法 JSON：" + error);
  if (!services.faults.Add(spec, &error)) return ErrorReply(400, error);
  return JsonReply(200, CodeZero());
}

Reply ResetFaults(Services& services, const httplib::Request&, const Captures&) {
  services.faults.Reset();
  return JsonReply(200, CodeZero());
}

enum class Access { Token, Open, Control };

struct Route {
  std::string_view method;
  // Path segments; "*" captures one segment, a leading "**" any number.
  std::string_view pattern;
  Access access;
  bool logged;  // recorded in the sync log
  std::uint64_t maxBodyBytes;  // a longer request body is refused unread
  Reply (*handler)(Services&, const httplib::Request&, const Captures&);
};

constexpr Route kRoutes[] = {
    {"GET", "api/health", Access::Open, false, 0, Health},
    {"GET", "api/photos/orders/*/lines/*/manifest", Access::Token, false, 0, Manifest},
    {"GET", "api/photos/*/*", Access::Token, false, 0, Photo},
    {"POST", "**/store/photo/import/tasks/sync", Access::Token, true, kMaxSyncBodyBytes, Sync},
    {"POST", "control/faults", Access::Control, false, kMaxControlBodyBytes, AddFault},
    {"POST", "control/reset", Access::Control, false, kMaxControlBodyBytes, ResetFaults},
};

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = text.find('/', start);
    parts.push_back(text.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// The request target's path segments, each percent-decoded on its own so
// that an encoded "/" stays inside its segment; nullopt for a malformed one.
// A NUL names no file: the file system would read the name only up to it,
// and an order "\0x" would be the photos folder itself.
std::optional<std::vector<std::string>> PathSegments(std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (!target.starts_with('/')) return std::nullopt;
  std::vector<std::string> segments;
  for (std::string_view part : Split(target.substr(1))) {
    std::optional<std::string> segment = percentDecode(part);
    if (!segment || segment->find('\0') != std::string::npos) return std::nullopt;
    segments.push_back(std::move(*segment));
  }
  return segments;
}

bool Matches(const Route& route, const std::vector<std::string>& segments, Captures* captures) {
  std::vector<std::string_view> pattern = Split(route.pattern);
  std::size_t first = 0;
  if (pattern.front() == "**") {
    pattern.erase(pattern.begin());
    if (segments.size() < pattern.size()) return false;
    first = segments.size() - pattern.size();
  }
  if (segments.size() - first != pattern.size()) return false;
  captures->clear();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::string& segment = segments[first + i];
    if (pattern[i] == "*") captures->push_back(segment);
    else if (pattern[i] != segment) return false;
  }
  return true;
}

const Route* FindRoute(const Services& services, const httplib::Request& request, Captures* captures) {
  const std::optional<std::vector<std::string>> segments = PathSegments(request.target);
  if (!segments) return nullptr;
  for (const Route& route : kRoutes) {
    if (route.access == Access::Control && !services.options.control) continue;
    if (route.method == request.method && Matches(route, *segments, captures)) return &route;
  }
  return nullptr;
}

std::optional<std::string> Header(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  return request.get_header_value(name);
}

Reply FaultReply(const Fault& fault) {
  return Reply{fault.status, "application/json", ReplyBody::FromText(fault.body)};
}

// Whether the request lacks the token its route needs. Paths that lead
// nowhere need the token too, so that without it nothing tells which paths
// exist.
bool Refused(const Services& services, const Route* route, const httplib::Request& request,
             Authorization authorization) {
  const bool open = route ? route->access != Access::Token : request.path.starts_with(kControlPrefix);
  return !open && !services.options.token.empty() && authorization != Authorization::Valid;
}

Reply Unauthorized() { return ErrorReply(401, "未授权：缺少或错误的访问令牌"); }

Reply NoSuchPath(const httplib::Request& request) {
  return ErrorReply(404, "没有这个接口：" + request.method + " " + request.path);
}

// A request of a logged route goes into the sync log, with its body when
// it was read (nullopt: refused unread).
void LogSync(Services& services, const Route* route, const httplib::Request& request, Authorization authorization,
             int status, std::optional<std::string> body) {
  if (!route || !route->logged) return;
  services.syncLog.Append(SyncRequest{request.path, Header(request, "X-Tenant-Id"), Header(request, "Content-Type"),
                                      authorization, status, std::move(body)});
}

Reply Answer(Services& services, const httplib::Request& request, const Fault& fault) {
  Captures captures;
  const Route* route = FindRoute(services, request, &captures);
  const Authorization authorization = CheckAuthorization(Header(request, "Authorization"), services.options.token);
  Reply reply = fault.status > 0                                     ? FaultReply(fault)
                : Refused(services, route, request, authorization) ? Unauthorized()
                : !route                                             ? NoSuchPath(request)
                                                                     : route->handler(services, request, captures);
  LogSync(services, route, request, authorization, reply.status, request.body);
  return reply;
}

// The answer to a request whose body stays unread, decided from its headers
// before httplib reads any of it: a sender without the token, a body sent
// chunked (no length to judge before reading it), a path that takes none, or
// one longer than its route takes. nullopt when the body may be read.
std::optional<Reply> RefusedBody(Services& services, const httplib::Request& request) {
  const bool chunked = request.has_header("Transfer-Encoding");
  const std::uint64_t length = request.get_header_value<std::uint64_t>("Content-Length");
  if (!chunked && length == 0) return std::nullopt;
  Captures captures;
  const Route* route = FindRoute(services, request, &captures);
  const Authorization authorization = CheckAuthorization(Header(request, "Authorization"), services.options.token);
  std::optional<Reply> reply;
  if (Refused(services, route, request, authorization)) reply = Unauthorized();
  else if (!route) reply = NoSuchPath(request);
  else if (chunked) reply = ErrorReply(411, "请求体须带 Content-Length");
  else if (length > route->maxBodyBytes) {
    reply = ErrorReply(413, "请求体过大：上限 " + std::to_string(route->maxBodyBytes) + " 字节");
  } else {
    return std::nullopt;
  }
  reply->closesConnection = true;
  LogSync(services, route, request, authorization, reply->status, std::nullopt);
  return reply;
}

void Handle(Services& services, const httplib::Request& request, httplib::Response& response) {
  // The control endpoints stay reachable whatever faults are set.
  const Fault fault = request.path.starts_with(kControlPrefix) ? Fault{} : services.faults.Take(request.path);
  if (fault.stallMs > 0 &&
      !services.faults.SleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(fault.stallMs))) {
    SendReply(ErrorReply(503, "服务正在停止"), Fault{}, services.faults, response);
    return;
  }
  SendReply(Answer(services, request, fault), fault, services.faults, response);
}

// SO_REUSEADDR alone: httplib's default SO_REUSEPORT would let a second
// server share a port that is already taken instead of failing.
void ReuseAddress(socket_t socket) {
  const int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

std::unique_ptr<PhotoServer> PhotoServer::Create(const ServerOptions& options, std::string* error) {
  std::error_code ignored;
  if (!std::filesystem::is_directory(options.photos, ignored)) {
    *error = "照片目录不存在：" + options.photos;
    return nullptr;
  }
  auto services = std::make_unique<Services>(options);
  services->previews = PreviewStore::Create(error);
  if (!services->previews) return nullptr;
  if (!options.syncLog.empty() && !services->syncLog.Open(options.syncLog, error)) return nullptr;
  return std::unique_ptr<PhotoServer>(new PhotoServer(std::move(services)));
}

PhotoServer::PhotoServer(std::unique_ptr<Services> services)
    : services_(std::move(services)), http_(std::make_unique<httplib::Server>()) {
  http_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // Answers go out at once: a small last segment held back for the client's
  // delayed acknowledgement costs a kept connection ~40 ms a request.
  http_->set_tcp_nodelay(true);
  // A client may fetch a whole order line over one kept connection.
  http_->set_keep_alive_max_count(kRequestsPerConnection);
  http_->set_socket_options([this](socket_t socket) {
    ReuseAddress(socket);
    // Accepted connections take it from the listening socket.
    const int yes = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    listeningSocket_ = socket;
  });
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    Handle(*services_, request, response);
  };
  http_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    const std::optional<Reply> refusal = RefusedBody(*services_, request);
    if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
    SendReply(*refusal, Fault{}, services_->faults, response);
    return httplib::Server::HandlerResponse::Handled;
  });
  http_->Get(".*", handler);
  http_->Post(".*", handler);
  http_->set_logger([](const httplib::Request& request, const httplib::Response& response) {
    std::fprintf(stderr, "lum-photo-server: %s %s %d\n", request.method.c_str(), request.path.c_str(), response.status);
  });
}

PhotoServer::~PhotoServer() = default;

int PhotoServer::Bind(std::string* error) {
  const int port = services_->options.port;
  const std::string& host = services_->options.host;
  const int bound = port == 0 ? http_->bind_to_any_port(host) : (http_->bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    *error = "无法监听 HTTP " + host + ":" + std::to_string(port) + "（地址无效或端口已被占用）";
    return -1;
  }
  // A second listen() on a listening socket only resizes its queue.
  listen(listeningSocket_, kBacklog);
  return bound;
}

bool PhotoServer::Serve() { return http_->listen_after_bind(); }

bool PhotoServer::IsServing() const { return http_->is_running(); }

void PhotoServer::Stop() {
  services_->faults.Stop();
  http_->stop();
}

Reply PhotoServer::Respond(const httplib::Request& request) { return Answer(*services_, request, Fault{}); }

}  // namespace lum::server
