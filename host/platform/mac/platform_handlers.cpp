#include "cache.h"
#include "export.h"
#include "files.h"
#include "imageio.h"
#include "lum_host.h"
#include "lum_host_cpp.h"
#include "network.h"
#include "photo_http.h"
#include "photo_tasks.h"
#include "pickers.h"

// Families register in a fixed order: files, pickers, image preview, network,
// cache, tasks, export.
extern "C" void lum_mac_register_platform_handlers(lum_host* handle) {
  if (!handle) return;
  // Before any worker can make a request: libcurl's set-up is process-wide.
  lum::mac::PrepareHttp();
  lum::Host& host = lum_host_cpp(handle);
  lum::mac::RegisterFiles(host.dispatcher(), host.sessionRoots());
  lum::mac::RegisterPickers(host.dispatcher(), host.sessionRoots());
  lum::mac::RegisterImageIO(host.dispatcher(), host.sessionRoots());
  lum::mac::RegisterNetwork(host.dispatcher());
  lum::mac::RegisterCache(host.dispatcher(), host.cacheDir());
  lum::mac::RegisterPhotoTasks(host.dispatcher());
  lum::mac::RegisterExport(host.dispatcher());
}
