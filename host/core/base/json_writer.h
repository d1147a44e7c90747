#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json.h"

namespace lum {

// Appends `value` at nesting level `depth`: compact for indent 0, else pretty
// with `indent` spaces per level.
void writeJson(const Json& value, std::string& out, int indent, int depth, InvalidUtf8 invalid);

// About the length `writeJson` will append, without escapes: reserving it
// up front keeps a large answer from growing through repeated copies.
std::size_t estimateJsonSize(const Json& value, int indent, int depth);

// Appends `text` as a quoted JSON string. Only control bytes, the quote and
// the backslash are escaped; well-formed UTF-8 is copied, and every other
// byte is written as `invalid` says.
void appendJsonString(std::string& out, std::string_view text, InvalidUtf8 invalid = InvalidUtf8::Replace);

// Appends `"key":` to the compact text of an object being written, after a
// comma unless the object was just opened ("{").
void appendJsonKey(std::string& out, std::string_view key);

// Appends a number: integral values below 1e15 in plain decimal, other
// finite values as printf "%.10g", non-finite values as 0.
void appendJsonNumber(std::string& out, double value);

}  // namespace lum
