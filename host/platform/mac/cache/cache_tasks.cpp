/*
 * Turns a cache request into one job per order line and hands the whole batch to the runtime,
 * whose ids become the JSON answer. An empty order list throws before anything on disk is touched.
 * The optional cleanup runs next, on the calling thread, so it has finished before a job is built
 * or started.
 */
#include "cache/cache_tasks.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "cache/cache_order_line.h"
#include "cache/cache_steps.h"
#include "json.h"
#include "photo_cache_usage.h"
#include "photo_task.h"
#include "task_runtime/task_runtime.h"
#include "task_sync_body.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

TaskJob NewCacheJob(const Json& order, std::size_t position, const Json& payload, const fs::path& cacheRoot,
                    TaskRuntime& runtime) {
  TaskJob job;
  // The order line is read together with the payload's tenant id, and the resulting folder serves
  // both as the job's `dir` and as the path recorded in the task.
  job.dir = ReadCacheOrderLine(order, ReadTenantId(payload)).OrderDir(cacheRoot);
  job.task = newWaitingPhotoTask(nextPhotoTaskId(kTaskTypeCache, static_cast<int>(position)),
                                 std::string(kTaskTypeCache), order, job.dir.string(), "等待缓存");
  job.joinsTaskOnDir = true;
  if (std::optional<TaskSyncTarget> target = taskSyncTarget(payload)) {
    job.sync = TaskSyncPlan{std::move(*target), cacheSyncOrder(order), true};
  }
  // The runtime outlives every worker it runs.
  job.steps = NewCacheSteps(order, payload, cacheRoot, [&runtime] { return runtime.LeasedDirs(); });
  return job;
}

}  // namespace

Json StartPhotoCacheTasks(const Json& params, const fs::path& cacheRoot, TaskRuntime& runtime) {
  const Json& payload = params["payload"];
  const Json::Array& orders = payload["orders"].items();
  if (orders.empty()) throw std::runtime_error("请选择需要缓存的订单");
  const int sizeLimitGb = payload["cacheMaxSizeGb"].asInt();
  const int retentionDays = payload["cacheRetentionDays"].asInt();
  // Both limits must be positive: 20 GB with 0 days skips the cleanup. Leased folders are handed
  // over so that running tasks keep theirs.
  if (sizeLimitGb > 0 && retentionDays > 0) {
    autoCleanupCache(cacheRoot, sizeLimitGb, retentionDays, runtime.LeasedDirs());
  }
  std::vector<TaskJob> jobs;
  // Positions count from 1, so the first order gets 1.
  for (std::size_t i = 0; i < orders.size(); ++i) jobs.push_back(NewCacheJob(orders[i], i + 1, payload, cacheRoot, runtime));
  Json ids = Json::array();
  for (std::string& id : runtime.Start(std::move(jobs), "无法启动缓存任务：")) ids.push(Json(std::move(id)));
  return ids;
}

}  // namespace lum::mac
