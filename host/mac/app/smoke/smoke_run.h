#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "smoke/smoke_probes.h"
#include "smoke/smoke_report.h"

namespace lum::mac {

class NavigationPolicy;

// The unattended run of "--smoke": once the page has loaded (or at the
// deadline), probes the page, the navigation menu, the local lane, the
// bridge and the clipboard one after another from inside the page, writes
// the report and hands over the exit status. Main thread.
class SmokeRun {
 public:
  using Finished = std::function<void(int exitStatus)>;

  // The view, the policy, the navigation error and the run's owner are
  // borrowed and outlive the run. `cacheDir` is empty when the cache root is
  // unknown.
  SmokeRun(WebKitWebView* view, const NavigationPolicy& policy, bool hasHost, std::string cacheDir,
           const std::string& navigationError, Finished finished);
  ~SmokeRun();
  SmokeRun(const SmokeRun&) = delete;
  SmokeRun& operator=(const SmokeRun&) = delete;

  // Schedules the deadline: the probes start then even if the page never
  // finished loading.
  void start();
  // A navigation finished: the probes start 1.5 s later, unless they have
  // started already.
  void pageLoaded();
  // The application ends: nothing more runs, and `finished` is not called.
  void stop();

 private:
  using Next = void (SmokeRun::*)();

  void schedule(unsigned delayMs);
  void finish();
  void afterPageProbe(const ProbeOutcome& outcome);
  void probeNavMenu();
  void probeLocalLane();
  void afterLocalLane();
  void probeBridge();
  void checkPasteboard();
  void writeAndExit();
  // Runs `probe` in the page and stores its outcome under `key` before
  // going on with `next`.
  void runProbe(const PageProbe& probe, std::string key, Next next);

  std::string currentURL() const;

  WebKitWebView* view_;
  const NavigationPolicy& policy_;
  bool hasHost_;
  std::string cacheDir_;
  const std::string& navigationError_;
  Finished finished_;
  SmokeSettings settings_;
  std::optional<SmokeReport> report_;
  bool started_ = false;
  bool stopped_ = false;
  std::vector<guint> timers_;
  GCancellable* cancellable_;
};

}  // namespace lum::mac
