/*
 * Takes a call through a chain of checks and answers the first failure: known method, parameters
 * that parse to an object, required parameters present, handler registered, then the handler's own
 * outcome. Since registration accepts only names from the method table, HANDLER_NOT_FOUND means a
 * known method that was never registered.
 */
#include "command_dispatcher.h"

#include <exception>
#include <stdexcept>

#include "json.h"
#include "method_table.h"

namespace lum {
namespace {

std::string callHandler(const Handler& handler, const Json& params) {
  try {
    // The dump stays inside the try, so an exception while writing the result also becomes an
    // error answer.
    return handler(params).dump(0);
  } catch (const std::exception& error) {
    return errorJson("HANDLER_ERROR", error.what());
  } catch (...) {
    return errorJson("HANDLER_ERROR", "未知异常");
  }
}

}  // namespace

void CommandDispatcher::Register(std::string name, Handler handler) {
  if (!findMethod(name)) throw std::invalid_argument("not a method of the table: " + name);
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

bool CommandDispatcher::HasHandler(std::string_view name) const {
  // The map's std::less<> compares a string_view directly, without building a std::string for the
  // lookup.
  return handlers_.find(name) != handlers_.end();
}

std::string CommandDispatcher::Dispatch(std::string_view method, std::string_view paramsText) const {
  if (!findMethod(method)) {
    return errorJson("METHOD_NOT_FOUND", std::string("未注册的宿主方法：").append(method));
  }
  Json params;
  if (paramsText.empty()) {
    params = Json::object();
  } else {
    std::string parseError;
    params = Json::parse(paramsText, &parseError);
    if (!parseError.empty()) return errorJson("INVALID_PARAMS", "参数不是合法 JSON：" + parseError);
    if (!params.isObject()) return errorJson("INVALID_PARAMS", "参数必须是对象");
  }
  // An empty name means that nothing is missing.
  if (const std::string_view missing = missingRequiredParam(method, params); !missing.empty()) {
    return errorJson("INVALID_PARAMS", std::string("缺少必填参数：").append(missing));
  }
  const auto handler = handlers_.find(method);
  if (handler == handlers_.end()) {
    return errorJson("HANDLER_NOT_FOUND", std::string("宿主尚未实现该方法：").append(method));
  }
  return callHandler(handler->second, params);
}

}  // namespace lum
