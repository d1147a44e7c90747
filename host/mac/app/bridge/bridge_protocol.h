#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


typedef struct lum_host lum_host;

namespace lum::mac {

// The name of the script message handler the page posts calls to.
inline constexpr char kBridgeMessageName[] = "lum";

// Where a call runs: synchronously on the main thread, or on one of two
// serial worker lanes (the values lum_method_lane answers).
enum class BridgeLane : std::uint8_t { Main = 0, Io = 1, Heavy = 2 };

// The lane the host's method table gives `method`; io for every other name.
BridgeLane bridgeLaneFor(std::string_view method);

// What the page posted.
struct PostedCall {
  bool isObject = false;
  std::optional<double> id;               // `id` when it is a number
  std::optional<std::string> method;      // `method` when it is a string
  std::optional<std::string> paramsJson;  // `params` as JSON text, when serialisable
};

// The page script posts each call as one string, which the engine carries
// faster than an object: the id as JavaScript writes a number, a line break,
// the method as a JSON string, a line break, and the parameters' JSON text;
// a part is empty when the call has none of that type. A message that was not
// an object is the empty string.
PostedCall readPostedCall(std::string_view message);

// What the bridge does with a posted call.
struct CallPlan {
  enum class Action : std::uint8_t {
    drop,   // malformed: logged, never answered
    reply,  // answered at once with `text`
    run,    // `method` with parameters `text` on `lane`
  };
  Action action = Action::drop;
  std::string method;
  std::string text;
  BridgeLane lane = BridgeLane::Io;
};

CallPlan planCall(const PostedCall& call);

// The integer part of a message id; NaN reads as 0 and values beyond the
// range saturate.
long long integerId(double id);

// Runs one call through the C interface and answers the core's text, or an
// error object when there is no host or no answer. Any thread.
std::string callHost(lum_host* host, const std::string& method, const std::string& params);

// A double-quoted string literal valid in JSON and JavaScript; bytes that are
// not well-formed UTF-8 become U+FFFD.
std::string jsString(std::string_view text);
// {"error":{"code":CODE,"message":MESSAGE}}
std::string errorJSON(std::string_view code, std::string_view message);
// `paramsJson` when it is a JSON object or array, else nullopt.
std::optional<std::string> jsonText(const std::optional<std::string>& paramsJson);

// The script that delivers event `name` with the JSON `payload`.
std::string emitScript(std::string_view name, std::string_view payload);

// The application's short version, "0.0.0" when the build gave none.
std::string hostVersion();
// The page script that defines window.lumHost, __lumHostResolve and
// __lumHostEmit, and hands each reply to a "lum" message on to
// __lumHostResolve; running it twice in a page keeps the first.
std::string userScriptSource();

}  // namespace lum::mac
