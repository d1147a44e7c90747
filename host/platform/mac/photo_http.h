#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lum::mac {

// Blocking HTTP calls for the photo server, the order service and the update
// check. Each call runs one request on a client of its own (no cookies, no
// response cache, no connection kept for another call) and returns when the
// request is over; the time limit bounds both the connect and the whole
// exchange. An answer's headers may take 64 KiB at most. Nothing throws.
// Calls may run on many threads at once. A PhotoHttpClient keeps its
// connection between its calls.

// How a call ended. `ok` says the exchange finished without a transport
// error; an HTTP error status is not a failure at this level.
struct PhotoHttpResult {
  bool ok = false;
  std::int64_t statusCode = 0;  // 0 when no response arrived
  std::string body;             // PhotoHttpGet only
  bool timedOut = false;        // a time limit ran out
  bool connectFailed = false;   // the server could not be reached or dropped the connection
  bool tooLarge = false;        // the body passed the call's cap; reading stopped there
  bool headersTooLarge = false; // the headers passed 64 KiB; reading stopped there
  bool textBody = false;        // a download's 2xx answer was text (text/*), not a photo
  bool stopped = false;         // the call's stop check ended the transfer
  std::string contentType;      // the answer's Content-Type, when it gave one
  std::string error;            // set when `ok` is false; names the cap, the headers or the text
};

// True for a status of 200–299: the answer counts.
bool IsHttpSuccess(std::int64_t statusCode);

// libcurl's process-wide set-up, once: call it on the main thread before any
// thread that makes requests starts. The calls below make sure of it too.
void PrepareHttp();

// A GET of `url` with "Authorization: Bearer <token>" when the token is not
// empty. A url that is not an absolute http or https URL fails with
// "照片服务端地址不合法".
PhotoHttpResult PhotoHttpGet(const std::string& url, const std::string& token, double limitSeconds);

// A POST of the JSON text `body` ("Content-Type: application/json", and
// "X-Tenant-Id" when the tenant is not empty); the response body is dropped.
// A bad url fails with "接口地址不合法".
PhotoHttpResult PhotoHttpPostJson(const std::string& url, const std::string& token, const std::string& tenantId,
                                  const std::string& body, double limitSeconds);

// Asked while a transfer runs, as bytes arrive and about once a second when
// none do: true ends the transfer (`stopped`).
using StopCheck = std::function<bool()>;

// What a download takes beyond its time limit.
struct DownloadSettings {
  std::uint64_t maxBodyBytes = 0;  // a longer body ends the call (`tooLarge`); 0: no cap
  StopCheck stop;                  // none: the transfer runs to its end or its limit
};

// Where a download's 2xx body goes as it arrives: Open before its first
// byte (also for an empty body), Write for each piece, Commit once it is
// whole. A false from any ends the call with its `error` as the result's.
// Nothing is opened for another status, for a text body, or for a call that
// fails before its body begins; a call that fails later never commits.
class BodyWriter {
 public:
  virtual ~BodyWriter() = default;
  virtual bool Open(std::string* error) = 0;
  virtual bool Write(std::string_view piece, std::string* error) = 0;
  virtual bool Commit(std::string* error) = 0;
};

// A GET whose 2xx body goes to `writer`. A body of type text/* is no photo
// (an HTML page from a captive portal or a proxy): it fails the call
// (`textBody`) before `writer` opens. The body of another status is not
// stored (`ok` true, the status in `statusCode`). A bad url fails with
// "照片服务端地址不合法".
PhotoHttpResult PhotoHttpDownload(const std::string& url, const std::string& token, double limitSeconds,
                                  BodyWriter& writer, const DownloadSettings& settings = {});

// PhotoHttpDownload into a file: the 2xx body replaces `destination` as a
// whole. It streams into an unnamed file beside the destination and takes
// the destination's name only once complete, so no reader, crash, kill, cap
// or stop ever leaves a truncated file; an existing file stays otherwise.
// The parent folders are created. A file that cannot be written gives the
// system's text (e.g. "No space left on device").
PhotoHttpResult PhotoHttpDownload(const std::string& url, const std::string& token, double limitSeconds,
                                  const std::filesystem::path& destination, const DownloadSettings& settings = {});

struct Request;

// Downloads and posts as PhotoHttpDownload and PhotoHttpPostJson do, with
// the same results and messages, but one after the other on a connection
// kept between calls: for many requests to one server, where a new
// connection each would cost more than the bytes. One thread at a time.
class PhotoHttpClient {
 public:
  PhotoHttpClient();
  ~PhotoHttpClient();
  PhotoHttpClient(const PhotoHttpClient&) = delete;
  PhotoHttpClient& operator=(const PhotoHttpClient&) = delete;

  PhotoHttpResult Download(const std::string& url, const std::string& token, double limitSeconds,
                           const std::filesystem::path& destination, const DownloadSettings& settings = {});
  PhotoHttpResult PostJson(const std::string& url, const std::string& token, const std::string& tenantId,
                           const std::string& body, double limitSeconds);

 private:
  // Points the kept request at `url`, forgetting the last call's settings.
  bool Reaim(const std::string& url, const std::string& token, const char* badUrl, PhotoHttpResult& result);

  std::unique_ptr<Request> request_;  // made on first use
};

// Settings of a GET beyond the photo server's, for the update check.
struct HttpGetSettings {
  long maxRedirects = 0;      // redirects followed (http and https only); 0 follows none
  bool noCache = false;       // asks every cache on the way for a fresh answer
  std::string userAgent;      // none when empty
  std::string badUrlMessage;  // the error for a url that cannot be fetched
  std::uint64_t maxBodyBytes = 0;  // a longer body ends the call (`tooLarge`); 0: no cap
  StopCheck stop;                  // none: the call runs to its end or its limit
};

// PhotoHttpGet with `settings`. A followed redirect to another host, port or
// scheme never carries the bearer token.
PhotoHttpResult HttpGet(const std::string& url, const std::string& token, double limitSeconds,
                        const HttpGetSettings& settings);

}  // namespace lum::mac
