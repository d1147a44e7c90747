/*
 * Runs a chain of asynchronous probes on the GTK main loop. A timer calls finish(), which
 * evaluates the page script; from then on each completion callback records its outcome and calls
 * the next step, until writeAndExit() writes the report and calls finished_. The deadline and the
 * after-load timers compete, and started_ lets the first one through. report_ is created once the
 * page script has ended, so the later steps may dereference it without a check. stop() sets
 * stopped_, which the callbacks test before they go on.
 */
#include "smoke/smoke_run.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

#include "local_file_url.h"
#include "navigation_policy.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kDeadlineMs = 8000;
constexpr unsigned kAfterLoadMs = 1500;

// Uses the overload that reports through an error code: a file that is already gone is no error,
// and an exception must not unwind through the C frames of the GLib callbacks this is called from.
void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// The engine takes numbers, strings and dictionaries only: a flag goes to
// the script as 1 or 0.
GVariant* argumentsVariant(const std::vector<ProbeArgument>& arguments) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const ProbeArgument& argument : arguments) {
    // The new value is a floating reference that the builder takes over, so it is not released
    // here.
    GVariant* value = std::holds_alternative<bool>(argument.value)
                          ? g_variant_new_double(std::get<bool>(argument.value) ? 1 : 0)
                          : g_variant_new_string(std::get<std::string>(argument.value).c_str());
    g_variant_builder_add(&builder, "{sv}", argument.name.c_str(), value);
  }
  return g_variant_builder_end(&builder);
}

// The outcome of a script: `value` as JSON text (nothing for undefined or
// null), or the error that ended it.
ProbeOutcome outcomeOf(JSCValue* value, GError* error, bool asText) {
  // Takes over both `value` and `error` and releases whichever is set; callers must not touch them
  // afterwards. With `asText` a string value is taken as it stands, where jsc_value_to_json would
  // put it in quotes once more.
  if (!value) {
    ProbeOutcome failed = ProbeOutcome::failure(error ? error->message : "脚本没有结果");
    if (error) g_error_free(error);
    return failed;
  }
  ProbeOutcome outcome = ProbeOutcome::result("");
  if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
    char* text = asText ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    // A value that cannot be serialised, such as an object that contains itself, comes back as
    // null text and counts as a failure.
    outcome = text ? ProbeOutcome::result(text) : ProbeOutcome::failure("探测结果无法转成 JSON");
    g_free(text);
  }
  g_object_unref(value);
  return outcome;
}

}  // namespace

SmokeRun::SmokeRun(WebKitWebView* view, const NavigationPolicy& policy, bool hasHost,
                   std::string cacheDir, const std::string& navigationError, Finished finished)
    : view_(view),
      policy_(policy),
      hasHost_(hasHost),
      cacheDir_(std::move(cacheDir)),
      navigationError_(navigationError),
      finished_(std::move(finished)),
      settings_(readSmokeSettings()),
      cancellable_(g_cancellable_new()) {}

SmokeRun::~SmokeRun() {
  // stop() may have run before: the second call finds timers_ empty, and cancelling twice has no
  // effect.
  stop();
  g_object_unref(cancellable_);
}

void SmokeRun::start() { schedule(kDeadlineMs); }

void SmokeRun::pageLoaded() {
  // Each finished navigation adds a timer, and the first timer to fire wins. A page loaded after 2
  // s is probed at 3.5 s; one loaded after 7 s is probed at 8 s by the deadline, not at 8.5 s.
  if (!started_) schedule(kAfterLoadMs);
}

void SmokeRun::stop() {
  // Set before cancelling, so a callback that arrives with the cancellation error finds it and
  // does not continue the chain.
  stopped_ = true;
  g_cancellable_cancel(cancellable_);
  for (const guint timer : timers_) g_source_remove(timer);
  timers_.clear();
}

void SmokeRun::schedule(unsigned delayMs) {
  timers_.push_back(g_timeout_add(
      delayMs,
      [](gpointer self) -> gboolean {
        auto* run = static_cast<SmokeRun*>(self);
        // Returning G_SOURCE_REMOVE destroys this source. Its id has to leave timers_ first, or
        // stop() would later ask GLib to remove a source that no longer exists.
        std::erase(run->timers_, g_source_get_id(g_main_current_source()));
        run->finish();
        return G_SOURCE_REMOVE;
      },
      this));
}

void SmokeRun::finish() {
  if (started_ || stopped_) return;
  started_ = true;
  const std::string_view script = pageProbeScript();
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, cancellable_,
      [](GObject* view, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        // Runs before the test of stopped_, so the value or the error is released even when the
        // run has ended.
        const ProbeOutcome outcome = outcomeOf(value, error, true);
        auto* run = static_cast<SmokeRun*>(self);
        if (!run->stopped_) run->afterPageProbe(outcome);
      },
      this);
}

void SmokeRun::afterPageProbe(const ProbeOutcome& outcome) {
  // navigationError_ is a reference, so this reads the error as it stands now, not as it was when
  // the run was constructed.
  report_.emplace(currentURL(), navigationError_);
  report_->addPageProbe(outcome, navigationError_);
  if (settings_.navMenu.empty()) {
    probeLocalLane();
    return;
  }
  runProbe(navMenuProbe(settings_.navMenu), "navMenu", &SmokeRun::probeLocalLane);
}

void SmokeRun::probeLocalLane() {
  const fs::path probeFile = fs::path(cacheDir_) / kLocalLaneProbeFile;
  // The empty test has to come first: with no cache directory, probeFile is a bare relative name
  // and the image would land in the working directory. When either test fails, the report gets no
  // "localLane" entry and the chain goes on.
  if (cacheDir_.empty() || !writeProbeImage(probeFile)) {
    probeBridge();
    return;
  }
  runProbe(localLaneProbe(localFileUrl(probeFile.string()), localFileUrl(kForbiddenPath)),
           "localLane", &SmokeRun::afterLocalLane);
}

void SmokeRun::afterLocalLane() {
  // The image can go only now, after the page has finished loading it.
  removeQuietly(fs::path(cacheDir_) / kLocalLaneProbeFile);
  probeBridge();
}

// Probe files are only ever written into the cache directory.
void SmokeRun::probeBridge() {
  if (!hasHost_) {
    report_->addBridgeError("core 未创建");
    writeAndExit();
    return;
  }
  // The bridge leaves other pages unanswered: their calls would never settle.
  if (!policy_.isAppPage(currentURL())) {
    report_->addBridgeError("桥接只应答应用页面，当前页面：" + currentURL());
    writeAndExit();
    return;
  }
  const fs::path probeFile = fs::path(cacheDir_) / kBridgeProbeFile;
  // Unlike in the local lane, a failed write does not skip the probe.
  if (!cacheDir_.empty()) writeProbeImage(probeFile);
  const BridgeProbeInputs inputs{probeFile.string(), cacheDir_, settings_.openCache,
                                 settings_.pasteboard};
  runProbe(bridgeProbe(inputs), "bridge",
           settings_.pasteboard ? &SmokeRun::checkPasteboard : &SmokeRun::writeAndExit);
}

void SmokeRun::checkPasteboard() {
  gtk_clipboard_request_targets(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      [](GtkClipboard*, GdkAtom* targets, gint count, gpointer self) {
        auto* run = static_cast<SmokeRun*>(self);
        if (run->stopped_) return;
        const GdkAtom png = gdk_atom_intern_static_string("image/png");
        bool hasPng = false;
        // A failed request brings no positive count, so the loop is skipped and the check is
        // recorded as false.
        for (gint i = 0; i < count; ++i) hasPng = hasPng || targets[i] == png;
        run->report_->addPasteboardCheck(hasPng);
        run->writeAndExit();
      },
      this);
}

void SmokeRun::writeAndExit() {
  // If the bridge probe was skipped because of a foreign page, no file was written, and removing
  // it does nothing.
  if (hasHost_ && !cacheDir_.empty()) removeQuietly(fs::path(cacheDir_) / kBridgeProbeFile);
  writeSmokeReport(*report_, settings_.reportPath, std::cout);
  // The owner is called last; the run's own code does not touch the run after this.
  finished_(report_->exitStatus());
}

std::string SmokeRun::currentURL() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

void SmokeRun::runProbe(const PageProbe& probe, std::string key, Next next) {
  struct Pending {
    SmokeRun* run;
    std::string key;
    Next next;
  };
  webkit_web_view_call_async_javascript_function(
      view_, probe.body.data(), static_cast<gssize>(probe.body.size()),
      argumentsVariant(probe.arguments), nullptr, nullptr, cancellable_,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes the heap-allocated state back from the C callback, so it is freed on every path,
        // including the early return after stop().
        const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        const ProbeOutcome outcome = outcomeOf(value, error, false);
        SmokeRun* run = pending->run;
        if (run->stopped_) return;
        run->report_->addProbe(pending->key, outcome);
        (run->*pending->next)();
      },
      new Pending{this, std::move(key), next});
}

}  // namespace lum::mac
