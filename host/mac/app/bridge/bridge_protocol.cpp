/*
 * Carries calls, answers and events between the page and the host core as plain text. The injected
 * script stores a promise under a numeric id and posts three lines, which readPostedCall splits
 * and planCall turns into a drop, an immediate error or a run on a lane. callHost then crosses the
 * C interface, and its text comes back through the reply to __lumHostResolve, which settles the
 * promise. Events go the other way without an id, from emitScript to __lumHostEmit and its
 * listeners. The script's message() and readPostedCall must agree on the format, so change them
 * together.
 */
#include "bridge/bridge_protocol.h"

#include <charconv>

#include "build_settings.h"
#include "error_answer.h"
#include "json.h"
#include "json_writer.h"
#include "lum_host.h"
#include "saturating.h"

namespace lum::mac {
namespace {

// The page script around its one variable part, the version literal.
constexpr std::string_view kScriptHead = R"JS((function () {
  'use strict';
  if (window.lumHost && window.lumHost.__lumInjected) return;
  var nextId = 1;
  var pending = Object.create(null);
  var listeners = Object.create(null);

  function hostError(code, message) {
    var error = new Error(message || code);
    error.code = code;
    return error;
  }
  function take(id) {
    var entry = pending[id];
    if (entry) delete pending[id];
    return entry;
  }
  function rejectWith(id, code, message) {
    var entry = take(id);
    if (entry) entry.reject(hostError(code, message));
  }
  // A call as the one string the host reads (readPostedCall): the engine
  // carries a string faster than an object, and keeps the order of the
  // parameters' keys only in text. Parameters that make no JSON (a cycle)
  // are left out, and the host reads {}.
  function message(body) {
    if (body === null || typeof body !== 'object' || Array.isArray(body)) return '';
    var params;
    try {
      params = JSON.stringify(body.params);
    } catch (e) {
      params = undefined;
    }
    return (typeof body.id === 'number' ? String(body.id) : '') + '\n' +
        (typeof body.method === 'string' ? JSON.stringify(body.method) : '') + '\n' +
        (params === undefined ? '' : params);
  }
  // The handler answers a message through the promise its postMessage
  // returns. Every answer to a message with a numeric id goes on to
  // __lumHostResolve, whoever posted it; an answer that is not text means
  // none, and a refusal means the host has stopped.
  function relayAnswers(handler) {
    if (handler.__lumRelayed) return;
    var post = handler.postMessage;
    handler.postMessage = function (body) {
      var reply = post.call(handler, message(body));
      var id = body !== null && typeof body === 'object' && typeof body.id === 'number'
          ? Math.trunc(body.id) || 0 : null;
      reply.then(function (text) {
        if (id !== null && typeof text === 'string') window.__lumHostResolve(id, text);
      }, function (error) {
        if (id !== null) rejectWith(id, 'HOST_UNAVAILABLE', (error && error.message) || String(error));
      });
    };
    handler.__lumRelayed = true;
  }
  function call(method, params) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending[id] = { resolve: resolve, reject: reject };
      try {
        relayAnswers(window.webkit.messageHandlers.lum);
        window.webkit.messageHandlers.lum.postMessage({ id: id, method: method, params: params || {} });
      } catch (e) {
        rejectWith(id, 'HOST_UNAVAILABLE', String(e));
      }
    });
  }
  function on(event, callback) {
    if (typeof callback !== 'function') return function () {};
    (listeners[event] || (listeners[event] = [])).push(callback);
    return function () {
      var list = listeners[event];
      var index = list ? list.indexOf(callback) : -1;
      if (index >= 0) list.splice(index, 1);
    };
  }

  window.lumHost = { __lumInjected: true, version: )JS";

// Continues right after the version literal, so it has to begin by closing the object the head
// left open. An entry is taken out of `pending` before its answer is parsed, so a second answer to
// the same id finds nothing and is ignored. Empty text resolves with null. Listeners run from a
// copy of the list, because one that unsubscribes while being called would otherwise make its
// neighbour be skipped. The last lines wrap the handler at once, for code that posts to it without
// going through call().
constexpr std::string_view kScriptTail = R"JS(, call: call, on: on };

  window.__lumHostResolve = function (id, text) {
    var entry = take(id);
    if (!entry) return;
    var value;
    try {
      value = text ? JSON.parse(text) : null;
    } catch (e) {
      entry.reject(hostError('BAD_RESPONSE', '宿主返回的不是 JSON：' + String(e)));
      return;
    }
    if (value !== null && typeof value === 'object' && value.error) {
      var code = value.error.code || 'HANDLER_ERROR';
      entry.reject(hostError(code, value.error.message || code));
      return;
    }
    entry.resolve(value);
  };

  window.__lumHostEmit = function (event, text) {
    var list = listeners[event];
    if (!list) return;
    var payload = null;
    if (text) {
      try { payload = JSON.parse(text); } catch (e) { payload = null; }
    }
    list.slice().forEach(function (listener) {
      try { listener(payload); } catch (e) { console.error('[lumHost] 监听器异常', e); }
    });
  };

  var handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.lum) relayAnswers(handlers.lum);
})();
)JS";

}  // namespace

BridgeLane bridgeLaneFor(std::string_view method) {
  // The C function needs a terminated string, which a string_view does not promise, hence the
  // copy.
  switch (lum_method_lane(std::string(method).c_str())) {
    case 0: return BridgeLane::Main;
    case 2: return BridgeLane::Heavy;
    default: return BridgeLane::Io;
  }
}

namespace {

// A number as JavaScript's String() writes it, "NaN" and "Infinity" included.
std::optional<double> numberText(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12" and "1e+21" pass, while "12x", " 12" and the
  // out-of-range "1e999" give nullopt.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> stringLiteral(std::string_view text) {
  std::string error;
  const Json value = Json::parse(text, &error);
  // A well-formed value of another type, such as 5 or {}, is refused like a parse error, so the
  // call counts as having no method.
  if (!error.empty() || !value.isString()) return std::nullopt;
  return value.stringValue();
}

}  // namespace

// Cutting at line breaks works because the script writes the method with JSON.stringify, which
// turns a line break inside it into an escape. Only the first two breaks count; later ones belong
// to the parameters.
PostedCall readPostedCall(std::string_view message) {
  PostedCall call;
  const std::size_t idEnd = message.find('\n');
  // A missing first break is passed on as npos, so the one test below covers both. For the text 7,
  // break, "a.b", break, {} the breaks stand at 1 and 7, and the method literal is the 7 - 1 - 1 =
  // 5 characters from position 2.
  const std::size_t methodEnd = idEnd == std::string_view::npos ? idEnd : message.find('\n', idEnd + 1);
  if (methodEnd == std::string_view::npos) return call;
  call.isObject = true;
  call.id = numberText(message.substr(0, idEnd));
  call.method = stringLiteral(message.substr(idEnd + 1, methodEnd - idEnd - 1));
  // Nothing after the second break leaves paramsJson unset, which planCall turns into {}.
  if (methodEnd + 1 < message.size()) call.paramsJson = std::string(message.substr(methodEnd + 1));
  return call;
}

long long integerId(double id) { return truncateSaturated<long long>(id); }

CallPlan planCall(const PostedCall& call) {
  CallPlan plan;
  // Without a numeric id the page could not match an answer to a promise, so the plan stays at its
  // default, drop. NaN is still a number here and passes.
  if (!call.isObject || !call.id) return plan;
  // Here the id is known, so the caller gets an error object, and __lumHostResolve rejects the
  // promise with its code.
  if (!call.method || call.method->empty()) {
    plan.action = CallPlan::Action::reply;
    plan.text = errorJSON("INVALID_PARAMS", "缺少 method");
    return plan;
  }
  plan.action = CallPlan::Action::run;
  plan.method = *call.method;
  // Missing parameters and bare values such as 5 or "x" become {}, so the core is handed text that
  // starts as an object or an array.
  plan.text = jsonText(call.paramsJson).value_or("{}");
  plan.lane = bridgeLaneFor(plan.method);
  return plan;
}

std::string callHost(lum_host* host, const std::string& method, const std::string& params) {
  if (!host) return errorJSON("HOST_UNAVAILABLE", "宿主运行时未启动");
  // The answer belongs to this function: it is copied first and then given back through
  // lum_host_free, the core's own release function.
  char* answer = lum_host_call(host, method.c_str(), params.c_str());
  if (!answer) return errorJSON("HOST_UNAVAILABLE", "宿主内存不足");
  std::string copy(answer);
  lum_host_free(answer);
  return copy;
}

std::string jsString(std::string_view text) {
  std::string literal;
  appendJsonString(literal, text);
  return literal;
}

std::string errorJSON(std::string_view code, std::string_view message) { return errorJson(code, message); }

std::optional<std::string> jsonText(const std::optional<std::string>& paramsJson) {
  if (!paramsJson || paramsJson->empty()) return std::nullopt;
  // Only the first character decides and the rest is not parsed here. Leading white space would be
  // refused, but JSON.stringify writes none.
  const char first = paramsJson->front();
  if (first != '{' && first != '[') return std::nullopt;
  return paramsJson;
}

// The payload travels as a quoted string which the page parses, so it is never evaluated as
// script, and malformed JSON reaches the listeners as null. Event tick with {"n":1} becomes
// window.__lumHostEmit("tick", "{\"n\":1}");
std::string emitScript(std::string_view name, std::string_view payload) {
  std::string script;
  // The fixed text and the four quotes take 29 characters; the rest of the 64 is room for escapes,
  // and more of them only cost a reallocation.
  script.reserve(name.size() + payload.size() + 64);
  script.append("window.__lumHostEmit(");
  appendJsonString(script, name);
  script.append(", ");
  appendJsonString(script, payload);
  script.append(");");
  return script;
}

std::string hostVersion() { return std::string(lum::build::versionOr("0.0.0")); }

std::string userScriptSource() {
  std::string source(kScriptHead);
  // Quoting the version keeps any character in it from ending the literal early. The result must
  // be the same on each call, since bridge.cpp recognises an installed script by comparing its
  // source.
  source.append(jsString(hostVersion())).append(kScriptTail);
  return source;
}

}  // namespace lum::mac
