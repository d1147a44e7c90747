#include <chrono>
#include <memory>

#include "cache.h"
#include "export.h"
#include "files.h"
#include "host_settings.h"
#include "imageio.h"
#include "lum_host.h"
#include "lum_host_cpp.h"
#include "network.h"
#include "photo_http.h"
#include "photo_tasks.h"
#include "task_runtime/task_runtime.h"
#include "pickers.h"

namespace {

// What a quitting host gives the order service to hear the tasks' last
// states.
constexpr std::chrono::seconds kQuitSyncDrain{3};

}  // namespace

// Families register in a fixed order: files, pickers, image preview, network,
// cache, tasks, export, then the host's own settings. The task families
// share one runtime, which outlives the host while its workers still run.
extern "C" void lum_mac_register_platform_handlers(lum_host* handle) {
  if (!handle) return;
  // Before any worker can make a request: libcurl's set-up is process-wide.
  lum::mac::PrepareHttp();
  lum::Host& host = lum_host_cpp(handle);
  lum::mac::RegisterFiles(host.dispatcher(), host.sessionRoots());
  lum::mac::RegisterPickers(host.dispatcher(), host.sessionRoots());
  lum::mac::RegisterImageIO(host.dispatcher(), host.sessionRoots());
  lum::mac::RegisterNetwork(host.dispatcher());
  const auto tasks = std::make_shared<lum::mac::TaskRuntime>(host.events());
  lum::mac::RegisterCache(host.dispatcher(), host.cacheDir(), tasks);
  lum::mac::RegisterPhotoTasks(host.dispatcher(), tasks);
  lum::mac::RegisterExport(host.dispatcher(), host.sessionRoots(), host.cacheDir(), tasks);
  lum::registerHostSettings(host);
  host.atDestroy([tasks] { tasks->DrainSyncs(kQuitSyncDrain); });
}
