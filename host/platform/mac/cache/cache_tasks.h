#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lum {
class Json;
struct PhotoTask;
}  // namespace lum

namespace lum::mac {

// Background tasks that fill the local cache of order lines from the photo
// server. Tasks live in PhotoTaskPoolInstance(); every change is pushed to
// the order service with SyncTask.

// The body of start_photo_cache_tasks: registers one "waiting" cache task
// per element of the payload's "orders", starts one detached worker thread
// that runs them one after the other, and returns their ids at once. With
// both a size limit and a retention in the payload the cache is cleaned up
// first. Throws std::runtime_error "请选择需要缓存的订单" when there is no
// order, or with the system's reason when no thread can be started (the
// tasks are then failed).
Json StartPhotoCacheTasks(const Json& params, const std::filesystem::path& cacheRoot);

// Runs one task to its end on the calling thread: manifest, room on the
// disk, preview and thumbnail of every cacheable photo, then the order
// line's index. Failures end up in the task record; nothing throws.
// Cancellation is noticed between steps.
void RunCacheTask(const std::string& taskId, const Json& order, const Json& payload,
                  const std::filesystem::path& cacheRoot);

// Runs `change` on the task in the pool (under its lock: short, no I/O);
// false when the task is gone.
bool UpdateTask(const std::string& taskId, const std::function<void(PhotoTask&)>& change);

// Ends the task as failed with `message`, then syncs it.
void FailTask(const Json& payload, const Json& order, const std::string& taskId, const std::string& message);

// Ends a task the user canceled: marks it canceled and every file not yet
// done failed with the cancel text, then syncs it.
void FinishCanceledTask(const Json& payload, const Json& order, const std::string& taskId);

// The order directories that cache tasks are filling: those of waiting and
// running tasks, and of canceled ones whose worker is still storing a photo.
// Cleanups pass them over.
std::vector<std::filesystem::path> CacheDirsInUse();

// Makes the cache tasks filling `orderDir` let go of it so that it can be
// deleted: cancels those with photos still to fetch, lets one that is
// writing its index finish, and waits until none is filling it. False when
// that takes longer than `limit`.
bool ReleaseCacheDir(const std::filesystem::path& orderDir, std::chrono::milliseconds limit);

}  // namespace lum::mac
