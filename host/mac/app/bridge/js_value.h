#pragma once

#include <jsc/jsc.h>

#include <optional>
#include <string>

namespace lum::mac {

// The value when it is a string.
std::optional<std::string> stringValue(JSCValue* value);
// Members of a posted message, each only when it has the type asked for.
std::optional<double> numberMember(JSCValue* object, const char* name);
std::optional<std::string> stringMember(JSCValue* object, const char* name);
// The value as JSON text for the log, or its string form.
std::string describeValue(JSCValue* value);

}  // namespace lum::mac
