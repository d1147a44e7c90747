#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "error_answer.h"

namespace lum {

class Json;

// Takes the parameters object and answers the result; fails by throwing
// std::runtime_error with the message meant for the user.
using Handler = std::function<Json(const Json& params)>;

// Maps method names to handlers. Filled once before the first call, then only
// read: Dispatch runs on several threads at once without a lock.
class CommandDispatcher {
 public:
  // Registering a name again replaces the earlier handler. A name that is
  // not in the method table throws std::invalid_argument: a misspelt
  // registration fails at start-up, not on the first call.
  void Register(std::string name, Handler handler);
  bool HasHandler(std::string_view name) const;
  // Always answers JSON text: the handler's result, or an error object with
  // the codes METHOD_NOT_FOUND, INVALID_PARAMS, HANDLER_NOT_FOUND or
  // HANDLER_ERROR. An empty parameters text stands for the empty object.
  std::string Dispatch(std::string_view method, std::string_view paramsText) const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace lum
