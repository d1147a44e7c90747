/*
 * Gathers scripts in one string under a lock and hands it over whole, leaving it empty.
 */
#include "bridge/script_batch.h"

#include <utility>

namespace lum::mac {

bool ScriptBatch::add(std::string script) {
  const std::lock_guard lock(mutex_);
  const bool first = scripts_.empty();
  // The newline before the closing brace keeps a trailing // comment in the script from swallowing
  // it.
  scripts_.append("try {\n").append(script).append("\n} catch (e) {}\n");
  return first;
}

std::string ScriptBatch::take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(scripts_, std::string());
}

}  // namespace lum::mac
