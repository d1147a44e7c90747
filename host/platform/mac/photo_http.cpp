#include "photo_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "byte_units.h"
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
// The header bytes one answer may bring. A photo server's take a few
// hundred, a proxy's a few KiB. libcurl's own limits are higher (100 KiB a
// line, 300 KiB in all) and end in an out-of-memory or a receive error that
// reads like a lost connection; this one comes first and is named.
constexpr std::uint64_t kMaxHeaderBytes = 64 * kKiB;
constexpr char kHeadersTooLarge[] = "响应头超过 64 KB 上限";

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
// write reports the writer's reason (a full disk says so).
void FillError(PhotoHttpResult& result, CURLcode code, const char* errorText, const std::string& writeError) {
  if (code == CURLE_WRITE_ERROR && !writeError.empty()) {
    result.error = writeError;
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

bool IsTextType(std::string_view type) {
  constexpr std::string_view kText = "text/";
  return type.size() >= kText.size() && std::equal(kText.begin(), kText.end(), type.begin(), [](char a, char b) {
           return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
         });
}

std::string MegabytesText(std::uint64_t bytes) { return std::to_string(bytes / kMiB) + " MB"; }

// Watches one answer as it arrives: the size of its headers, the size of
// its body against the call's cap, and the call's stop check. Installed on
// the request for one call; reports how the call ended into its result.
class AnswerWatch {
 public:
  AnswerWatch(CURL* curl, std::uint64_t maxBodyBytes, const StopCheck* stop)
      : maxBodyBytes_(maxBodyBytes), stop_(stop && *stop ? stop : nullptr) {
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    // A body announced as too long is refused before its first byte.
    if (maxBodyBytes_ > 0) curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes_));
    if (stop_) {
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    }
  }
  AnswerWatch(const AnswerWatch&) = delete;
  AnswerWatch& operator=(const AnswerWatch&) = delete;

  // Whether `length` more body bytes stay within the cap.
  bool Admit(std::size_t length) {
    bodyBytes_ += length;
    bodyOverflowed_ = maxBodyBytes_ > 0 && bodyBytes_ > maxBodyBytes_;
    return !bodyOverflowed_;
  }

  // What the watch saw, in `result`, after libcurl ended with `code`. A
  // header line past libcurl's own limit ends as an out-of-memory while the
  // headers are still coming.
  void Report(CURLcode code, PhotoHttpResult& result) const {
    if (headersOverflowed_ || (code == CURLE_OUT_OF_MEMORY && !headersEnded_)) {
      result.headersTooLarge = true;
      result.connectFailed = false;
      result.error = kHeadersTooLarge;
    } else if (bodyOverflowed_ || code == CURLE_FILESIZE_EXCEEDED) {
      result.tooLarge = true;
      result.error = "应答超过 " + MegabytesText(maxBodyBytes_) + " 上限，已停止接收";
    }
    result.stopped = stopped_;
  }

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* watch = static_cast<AnswerWatch*>(self);
    const std::string_view line(data, size * count);
    watch->headerBytes_ += line.size();
    if (watch->headerBytes_ > kMaxHeaderBytes) {
      watch->headersOverflowed_ = true;
      return 0;  // libcurl ends the transfer
    }
    // A status line opens a header block (an interim answer has one of its
    // own), an empty line ends it.
    if (line.starts_with("HTTP/")) watch->headersEnded_ = false;
    if (line == "\r\n" || line == "\n") watch->headersEnded_ = true;
    return line.size();
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* watch = static_cast<AnswerWatch*>(self);
    watch->stopped_ = watch->stopped_ || (*watch->stop_)();
    return watch->stopped_ ? 1 : 0;  // non-zero: libcurl ends the transfer
  }

  const std::uint64_t maxBodyBytes_;
  const StopCheck* const stop_;
  std::uint64_t headerBytes_ = 0;
  std::uint64_t bodyBytes_ = 0;
  bool headersEnded_ = false;
  bool headersOverflowed_ = false;
  bool bodyOverflowed_ = false;
  bool stopped_ = false;
};

// Runs the request; the status, the content type and, on failure, the error
// land in `result`. True when there was no transport error.
bool Perform(Request& request, const AnswerWatch& watch, PhotoHttpResult& result,
             const std::string& writeError = {}) {
  curl_easy_setopt(request.curl, CURLOPT_HTTPHEADER, request.headers);
  const CURLcode code = curl_easy_perform(request.curl);
  long status = 0;
  curl_easy_getinfo(request.curl, CURLINFO_RESPONSE_CODE, &status);
  result.statusCode = status;
  const char* type = nullptr;
  curl_easy_getinfo(request.curl, CURLINFO_CONTENT_TYPE, &type);
  if (type) result.contentType = type;
  if (code != CURLE_OK) {
    FillError(result, code, request.errorText, writeError);
    watch.Report(code, result);
    return false;
  }
  result.ok = true;
  return true;
}

// The body of a GET, up to its cap.
struct BodySink {
  std::string* body;
  AnswerWatch* watch;

  static size_t Append(char* data, size_t size, size_t count, void* self) {
    auto* sink = static_cast<BodySink*>(self);
    const std::size_t length = size * count;
    if (!sink->watch->Admit(length)) return 0;  // libcurl ends the transfer
    sink->body->append(data, length);
    return length;
  }
};

size_t DropBody(char*, size_t size, size_t count, void*) { return size * count; }

// A download's body, handed to its writer only when it is the body of a
// 2xx answer that is not text.
class DownloadSink {
 public:
  DownloadSink(CURL* curl, BodyWriter& writer, AnswerWatch& watch) : curl_(curl), writer_(writer), watch_(watch) {}

  static size_t Write(char* data, size_t size, size_t count, void* self) {
    return static_cast<DownloadSink*>(self)->Append(data, size * count);
  }

  // Opens the writer before the body's first byte, once; false for a text
  // body or a writer that cannot open.
  bool Begin() {
    if (begun_) return opened_;
    begun_ = true;
    const char* type = nullptr;
    curl_easy_getinfo(curl_, CURLINFO_CONTENT_TYPE, &type);
    text_ = type && IsTextType(type);
    opened_ = !text_ && writer_.Open(&writeError_);
    return opened_;
  }

  // Whether the body was refused as text.
  bool text() const { return text_; }
  const std::string& writeError() const { return writeError_; }

 private:
  size_t Append(const char* data, size_t length) {
    if (!watch_.Admit(length)) return 0;
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    if (!IsHttpSuccess(status)) return length;
    if (!Begin()) return 0;
    return writer_.Write(std::string_view(data, length), &writeError_) ? length : 0;
  }

  CURL* curl_;
  BodyWriter& writer_;
  AnswerWatch& watch_;
  bool begun_ = false;
  bool opened_ = false;
  bool text_ = false;
  std::string writeError_;
};

// The file a download replaces; each failure in the system's words.
class ReplacingFileWriter : public BodyWriter {
 public:
  explicit ReplacingFileWriter(const fs::path& destination) : file_(destination) {}

  // Creates the destination's folders (failing silently: opening reports
  // it) and the file the body goes to.
  bool Open(std::string* error) override {
    std::error_code openError;
    fs::create_directories(file_.target().parent_path(), openError);
    return file_.Open(&openError) || Says(openError, error);
  }
  bool Write(std::string_view piece, std::string* error) override {
    std::error_code writeError;
    return file_.Write(piece, &writeError) || Says(writeError, error);
  }
  bool Commit(std::string* error) override {
    std::error_code commitError;
    return file_.Commit(&commitError) || Says(commitError, error);
  }

 private:
  static bool Says(const std::error_code& cause, std::string* error) {
    *error = cause ? cause.message() : kStoreFailed;
    return false;
  }

  ReplacingFile file_;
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
  const AnswerWatch watch(curl, 0, nullptr);
  Perform(request, watch, result);
}

void Fail(PhotoHttpResult& result, std::string error) {
  result.ok = false;
  result.error = error.empty() ? kStoreFailed : std::move(error);
}

// Hands the body of a 2xx answer that is not text to `writer`, and commits
// it once whole.
void FetchInto(Request& request, BodyWriter& writer, const DownloadSettings& settings, PhotoHttpResult& result) {
  AnswerWatch watch(request.curl, settings.maxBodyBytes, &settings.stop);
  DownloadSink sink(request.curl, writer, watch);
  curl_easy_setopt(request.curl, CURLOPT_WRITEFUNCTION, DownloadSink::Write);
  curl_easy_setopt(request.curl, CURLOPT_WRITEDATA, &sink);
  const bool whole = Perform(request, watch, result, sink.writeError()) && IsHttpSuccess(result.statusCode);
  std::string commitError;
  if (whole && sink.Begin() && writer.Commit(&commitError)) return;
  if (sink.text()) {
    result.textBody = true;
    return Fail(result, "应答是文本（" + result.contentType + "），不是照片");
  }
  if (whole) Fail(result, commitError.empty() ? sink.writeError() : commitError);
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
  AnswerWatch watch(curl, settings.maxBodyBytes, &settings.stop);
  BodySink sink{&result.body, &watch};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, BodySink::Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (!Perform(*request, watch, result) && result.tooLarge) result.body.clear();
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
                                  BodyWriter& writer, const DownloadSettings& settings) {
  PhotoHttpResult result;
  const std::unique_ptr<Request> request = MakeRequest(url, token, kBadPhotoServerUrl, result);
  if (!request) return result;
  MakeSession(*request, limitSeconds);
  FetchInto(*request, writer, settings, result);
  return result;
}

PhotoHttpResult PhotoHttpDownload(const std::string& url, const std::string& token, double limitSeconds,
                                  const fs::path& destination, const DownloadSettings& settings) {
  ReplacingFileWriter writer(destination);
  return PhotoHttpDownload(url, token, limitSeconds, writer, settings);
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
                                          const fs::path& destination, const DownloadSettings& settings) {
  PhotoHttpResult result;
  if (!Reaim(url, token, kBadPhotoServerUrl, result)) return result;
  MakeSession(*request_, limitSeconds, Connection::Keep);
  ReplacingFileWriter writer(destination);
  FetchInto(*request_, writer, settings, result);
  return result;
}

}  // namespace lum::mac
