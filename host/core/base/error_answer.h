#pragma once

#include <string>
#include <string_view>

namespace lum {

// {"error":{"code":CODE,"message":MESSAGE}} in compact form: how every failed
// call is answered, by the dispatcher and by the shell alike.
std::string errorJson(std::string_view code, std::string_view message);

}  // namespace lum
