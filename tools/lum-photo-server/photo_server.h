#pragma once

#include <memory>
#include <string>


namespace httplib {
class Server;
struct Request;
}

namespace lum::server {

struct Reply;

struct ServerOptions {
  std::string photos;
  std::string host = "127.0.0.1";
  int port = 18765;  // 0: any free port
  std::string token;  // empty: no authorization required
  std::string syncLog;  // empty: sync requests are answered, not logged
  int discoveryPort = 18766;  // 0: no discovery
  std::string hostname;  // empty: the system's host name
  bool control = false;
};

// The photo server and the order service's sync endpoint over HTTP (see
// docs/tools.md for the endpoints). Bind, then Serve on one thread; Stop from
// any other.
class PhotoServer {
 public:
  // Checks the photos folder, opens the sync log and the preview store;
  // null with `error` set when one of them fails.
  static std::unique_ptr<PhotoServer> Create(const ServerOptions& options, std::string* error);
  ~PhotoServer();
  PhotoServer(const PhotoServer&) = delete;
  PhotoServer& operator=(const PhotoServer&) = delete;

  // Binds the HTTP port (options.host, options.port); the port bound, or -1
  // with `error` set. Connections queue from here on.
  int Bind(std::string* error);
  // Accepts and answers until Stop(); false when it could not start.
  bool Serve();
  // True once Serve() is accepting.
  bool IsServing() const;
  // Ends waits in progress (stalls, throttled bodies) and makes Serve()
  // return once the requests in progress are done.
  void Stop();

  // The answer to `request` as Serve gives it, without the fault switches
  // and without sending it; for the fuzz target of the request paths.
  Reply Respond(const httplib::Request& request);

  struct Services;

 private:
  explicit PhotoServer(std::unique_ptr<Services> services);

  std::unique_ptr<Services> services_;
  std::unique_ptr<httplib::Server> http_;
  int listeningSocket_ = -1;  // the last socket httplib prepared to bind
};

}  // namespace lum::server
