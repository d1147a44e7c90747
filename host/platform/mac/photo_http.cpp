#include "photo_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "replacing_file.h"
#include "url_text.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

constexpr char kBadPhotoServerUrl[] = "照片服务端地址不合法";
constexpr char kBadApiUrl[] = "接口地址不合法";
constexpr char kBadHeaderValue[] = "请求头含有控制字符";
constexpr char kUnknownNetworkError[] = "未知网络错误";
constexpr char kStoreFailed[] = "写入缓存文件失败";

std::string SystemText(int error) { return std::system_category().message(error); }

// A header value with a line break or another control byte could add
// headers of its own or end the request early.
bool IsSafeHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

// Only absolute http and https URLs reach libcurl: no other protocol, no
// local file.
bool IsFetchableUrl(const std::string& url) {
  const std::optional<UrlParts> parts = parseUrl(url);
  return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

}  // namespace

// One easy handle and what it points at, released together.
struct Request {
  Request() : curl(curl_easy_init()) {}
  ~Request() {
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Forgets the last call's settings; the handle keeps its open connection.
  void Reset() {
    curl_easy_reset(curl);
    curl_slist_free_all(headers);
    headers = nullptr;
    errorText[0] = '\0';
  }

  bool AddHeader(const std::string& line) {
    curl_slist* grown = curl_slist_append(headers, line.c_str());
    if (grown) headers = grown;
    return grown != nullptr;
  }

  CURL* curl;
  curl_slist* headers = nullptr;
  char errorText[CURL_ERROR_SIZE] = "";
};

namespace {

// Points `request` at `url` with the bearer token; false with the reason in
// `result` (a url that cannot be fetched gives `badUrl`).
bool Aim(Request& request, const std::string& url, const std::string& token, const char* badUrl,
         PhotoHttpResult& result) {
  if (!IsFetchableUrl(url)) {
    result.error = badUrl;
    return false;
  }
  if (!IsSafeHeaderValue(token)) {
    result.error = kBadHeaderValue;
    return false;
  }
  if (!request.curl || (!token.empty() && !request.AddHeader("Authorization: Bearer " + token))) {
    result.error = kUnknownNetworkError;
    return false;
  }
  curl_easy_setopt(request.curl, CURLOPT_URL, url.c_str());
  return true;
}

// A request of its own for `url`, or null with the reason in `result`.
std::unique_ptr<Request> MakeRequest(const std::string& url, const std::string& token, const char* badUrl,
                                     PhotoHttpResult& result) {
  PrepareHttp();
  auto request = std::make_unique<Request>();
  if (!Aim(*request, url, token, badUrl, result)) return nullptr;
  return request;
}

enum class Connection { Close, Keep };

// The client settings of one call: both limits, nothing shared with other
// calls but a kept connection (libcurl keeps no cookies unless asked, and a
// fresh handle caches nothing), http and https only.
void MakeSession(Request& request, double limitSeconds, Connection connection = Connection::Close) {
  CURL* curl = request.curl;
  const long limitMs = std::max(1L, std::lround(std::clamp(limitSeconds, 0.0, 86400.0) * 1000));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limitMs);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limitMs);
  // Worker threads must not take signals for name resolution time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, connection == Connection::Close ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, request.errorText);
}

// libcurl's failure `code` in `result`: its text, and the two flags for a
// time-out and for a server that cannot be reached or went away. A failed
// write reports the system's reason (a full disk says so).
void FillError(PhotoHttpResult& result, CURLcode code, const char* errorText, int writeErrno) {
  if (code == CURLE_WRITE_ERROR && writeErrno != 0) {
    result.error = SystemText(writeErrno);
  } else if (errorText && *errorText) {
    result.error = errorText;
  } else {
    const char* text = curl_easy_strerror(code);
    result.error = text && *text ? text : kUnknownNetworkError;
  }
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      result.timedOut = true;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      result.connectFailed = true;
      break;
    default:
      break;
  }
}

// Runs the request; the status and, on failure, the error land in `result`.
// True when there was no transport error.
bool Perform(Request& request, PhotoHttpResult& result, const int* writeErrno = nullptr) {
  curl_easy_setopt(request.curl, CURLOPT_HTTPHEADER, request.headers);
  const CURLcode code = curl_easy_perform(request.curl);
  long status = 0;
  curl_easy_getinfo(request.curl, CURLINFO_RESPONSE_CODE, &status);
  result.statusCode = status;
  if (code != CURLE_OK) {
    FillError(result, code, request.errorText, writeErrno ? *writeErrno : 0);
    return false;
  }
  result.ok = true;
  return true;
}

// The body of a GET, up to its cap.
struct BodySink {
  std::string* body;
  std::uint64_t cap;  // 0: none
  bool overflowed = false;

  static size_t Append(char* data, size_t size, size_t count, void* self) {
    auto* sink = static_cast<BodySink*>(self);
    const std::size_t length = size * count;
    if (sink->cap > 0 && sink->body->size() + length > sink->cap) {
      sink->overflowed = true;
      return 0;  // libcurl ends the transfer
    }
    sink->body->append(data, length);
    return length;
  }
};

size_t DropBody(char*, size_t size, size_t count, void*) { return size * count; }

// A download's body, stored so that the destination is replaced only by a
// complete body of a 2xx answer.
class DownloadSink {
 public:
  DownloadSink(CURL* curl, const fs::path& destination) : curl_(curl), file_(destination) {}

  // Creates the destination's folders (failing silently: opening reports
  // it) and the file the body goes to.
  bool Open(std::string* error) {
    std::error_code openError;
    fs::create_directories(file_.target().parent_path(), openError);
    if (file_.Open(&openError)) return true;
    *error = openError.message();
    return false;
  }

  static size_t Write(char* data, size_t size, size_t count, void* self) {
    return static_cast<DownloadSink*>(self)->Append(data, size * count);
  }

  // Gives the complete body the destination's name.
  bool Publish(std::string* error) {
    std::error_code commitError;
    if (file_.Commit(&commitError)) return true;
    *error = commitError.message();
    return false;
  }

  const int* writeErrno() const { return &writeErrno_; }

 private:
  size_t Append(const char* data, size_t length) {
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    if (!IsHttpSuccess(status)) return length;
    std::error_code writeError;
    if (file_.Write(std::string_view(data, length), &writeError)) return length;
    writeErrno_ = writeError.value();
    return 0;
  }

  CURL* curl_;
  ReplacingFile file_;
  int writeErrno_ = 0;
};

// Posts the JSON text `body` on the aimed `request`; the answer's body is
// dropped.
void PostJson(Request& request, const std::string& tenantId, const std::string& body, double limitSeconds,
              Connection connection, PhotoHttpResult& result) {
  if (!IsSafeHeaderValue(tenantId)) {
    result.error = kBadHeaderValue;
    return;
  }
  MakeSession(request, limitSeconds, connection);
  request.AddHeader("Content-Type: application/json");
  // A large body would otherwise wait for a "100 Continue" first.
  request.AddHeader("Expect:");
  if (!tenantId.empty()) request.AddHeader("X-Tenant-Id: " + tenantId);
  CURL* curl = request.curl;
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DropBody);
  Perform(request, result);
}

// Stores the body of a 2xx answer as the whole of `destination`.
void FetchInto(Request& request, const fs::path& destination, PhotoHttpResult& result) {
  DownloadSink sink(request.curl, destination);
  if (!sink.Open(&result.error)) return;
  curl_easy_setopt(request.curl, CURLOPT_WRITEFUNCTION, DownloadSink::Write);
  curl_easy_setopt(request.curl, CURLOPT_WRITEDATA, &sink);
  if (!Perform(request, result, sink.writeErrno()) || !IsHttpSuccess(result.statusCode)) return;
  std::string storeError;
  if (!sink.Publish(&storeError)) {
    result.ok = false;
    result.error = storeError.empty() ? kStoreFailed : storeError;
  }
}

}  // namespace

bool IsHttpSuccess(std::int64_t statusCode) { return statusCode >= 200 && statusCode <= 299; }

void PrepareHttp() {
  static std::once_flag ready;
  std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

PhotoHttpResult PhotoHttpGet(const std::string& url, const std::string& token, double limitSeconds) {
  HttpGetSettings settings;
  settings.badUrlMessage = kBadPhotoServerUrl;
  return HttpGet(url, token, limitSeconds, settings);
}

PhotoHttpResult HttpGet(const std::string& url, const std::string& token, double limitSeconds,
                        const HttpGetSettings& settings) {
  PhotoHttpResult result;
  const std::unique_ptr<Request> request = MakeRequest(url, token, settings.badUrlMessage.c_str(), result);
  if (!request) return result;
  MakeSession(*request, limitSeconds);
  CURL* curl = request->curl;
  if (settings.maxRedirects > 0) {
    // libcurl sends a custom Authorization header only to the first host.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, settings.maxRedirects);
  }
  if (settings.noCache) {
    request->AddHeader("Cache-Control: no-cache");
    request->AddHeader("Pragma: no-cache");
  }
  if (!settings.userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.userAgent.c_str());
  BodySink sink{&result.body, settings.maxBodyBytes};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, BodySink::Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (!Perform(*request, result) && sink.overflowed) {
    result.tooLarge = true;
    result.body.clear();
  }
  return result;
}

PhotoHttpResult PhotoHttpPostJson(const std::string& url, const std::string& token, const std::string& tenantId,
                                  const std::string& body, double limitSeconds) {
  PhotoHttpResult result;
  const std::unique_ptr<Request> request = MakeRequest(url, token, kBadApiUrl, result);
  if (!request) return result;
  PostJson(*request, tenantId, body, limitSeconds, Connection::Close, result);
  return result;
}

PhotoHttpResult PhotoHttpDownload(const std::string& url, const std::string& token, double limitSeconds,
                                  const fs::path& destination) {
  PhotoHttpResult result;
  const std::unique_ptr<Request> request = MakeRequest(url, token, kBadPhotoServerUrl, result);
  if (!request) return result;
  MakeSession(*request, limitSeconds);
  FetchInto(*request, destination, result);
  return result;
}

PhotoHttpClient::PhotoHttpClient() = default;
PhotoHttpClient::~PhotoHttpClient() = default;

bool PhotoHttpClient::Reaim(const std::string& url, const std::string& token, const char* badUrl,
                            PhotoHttpResult& result) {
  PrepareHttp();
  if (request_) request_->Reset();
  else request_ = std::make_unique<Request>();
  return Aim(*request_, url, token, badUrl, result);
}

PhotoHttpResult PhotoHttpClient::PostJson(const std::string& url, const std::string& token,
                                          const std::string& tenantId, const std::string& body, double limitSeconds) {
  PhotoHttpResult result;
  if (!Reaim(url, token, kBadApiUrl, result)) return result;
  lum::mac::PostJson(*request_, tenantId, body, limitSeconds, Connection::Keep, result);
  return result;
}

PhotoHttpResult PhotoHttpClient::Download(const std::string& url, const std::string& token, double limitSeconds,
                                          const fs::path& destination) {
  PhotoHttpResult result;
  if (!Reaim(url, token, kBadPhotoServerUrl, result)) return result;
  MakeSession(*request_, limitSeconds, Connection::Keep);
  FetchInto(*request_, destination, result);
  return result;
}

}  // namespace lum::mac
