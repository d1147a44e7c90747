#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lum {

class Json;

// Where the shell runs a method: the main thread, the io lane or the heavy lane.
enum class MethodLane : std::uint8_t { Main = 0, Io = 1, Heavy = 2 };

struct MethodInfo {
  std::string_view name;
  MethodLane lane;
};

struct MethodParam {
  std::string_view method;
  std::string_view name;
  bool required;
};

// Every method the page may call, in table order.
std::span<const MethodInfo> methodTable();
// The required parameters, in table order of methods, then listed order.
std::span<const MethodParam> methodParamTable();

// The row named exactly `name` (case-sensitive), or null.
const MethodInfo* findMethod(std::string_view name);
std::size_t methodCount();
// "main", "io" or "heavy".
std::string_view laneName(MethodLane lane);

// The first required parameter of `method` that is absent or null in
// `params`; for parameters that are not an object, the method's first
// required parameter. Empty when nothing is missing.
std::string_view missingRequiredParam(std::string_view method, const Json& params);

}  // namespace lum
