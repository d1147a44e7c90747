/*
 * Reads JavaScriptCore values into C++ optionals, with std::nullopt where the type does not fit.
 * The member readers hold the property in a ValuePtr, which drops its reference on return. Text
 * allocated by the engine goes through takeText, which copies it and frees the original.
 */
#include "bridge/js_value.h"

#include <memory>

namespace lum::mac {
namespace {

struct ValueUnref {
  void operator()(JSCValue* value) const { g_object_unref(value); }
};
using ValuePtr = std::unique_ptr<JSCValue, ValueUnref>;

ValuePtr member(JSCValue* object, const char* name) {
  return ValuePtr(jsc_value_object_get_property(object, name));
}

std::optional<std::string> takeText(char* text) {
  if (!text) return std::nullopt;
  std::string copy(text);
  g_free(text);
  return copy;
}

// JSON.stringify throws for cycles and BigInt; the exception must not linger
// in the page's context.
std::optional<std::string> toJson(JSCValue* value) {
  std::optional<std::string> json = takeText(jsc_value_to_json(value, 0));
  if (!json) jsc_context_clear_exception(jsc_value_get_context(value));
  return json;
}

}  // namespace

std::optional<std::string> stringValue(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  return takeText(jsc_value_to_string(value));
}

std::optional<double> numberMember(JSCValue* object, const char* name) {
  const ValuePtr value = member(object, name);
  if (!value || !jsc_value_is_number(value.get())) return std::nullopt;
  return jsc_value_to_double(value.get());
}

std::optional<std::string> stringMember(JSCValue* object, const char* name) {
  const ValuePtr value = member(object, name);
  if (!value) return std::nullopt;
  return stringValue(value.get());
}

std::string describeValue(JSCValue* value) {
  // A value with a cycle has no JSON text and falls through to its string form; if that gives
  // nothing either, the result is an empty string.
  if (auto json = toJson(value)) return *json;
  return takeText(jsc_value_to_string(value)).value_or("");
}

}  // namespace lum::mac
