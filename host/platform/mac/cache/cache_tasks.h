#pragma once

#include <filesystem>

namespace lum {
class Json;
}  // namespace lum

namespace lum::mac {

class TaskRuntime;

// The body of start_photo_cache_tasks: one cache task per element of the
// payload's "orders", run one after the other on one worker of `runtime`;
// answers their ids at once. An order line whose task is still waiting or
// running answers that task's id instead of a second writer. With both a
// size limit and a retention in the payload the cache is cleaned up first.
// Throws std::runtime_error "请选择需要缓存的订单" when there is no order, or
// with the system's reason when no worker can be started (the tasks are
// then failed).
Json StartPhotoCacheTasks(const Json& params, const std::filesystem::path& cacheRoot, TaskRuntime& runtime);

}  // namespace lum::mac
