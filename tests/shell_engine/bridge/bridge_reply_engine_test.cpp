#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "json.h"
#include "lum_host.h"
#include "lum_host_cpp.h"

namespace lum::mac::test {
namespace {

// A call that holds its lane until the test lets it go.
class Gate {
 public:
  void hold() {
    std::unique_lock lock(mutex_);
    holding_ = true;
    opened_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool holding() {
    const std::lock_guard lock(mutex_);
    return holding_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool holding_ = false;
  bool open_ = false;
};

// Every CRITICAL logged while it lives: the engine logs one when a reply is
// settled twice.
class CriticalLog {
 public:
  CriticalLog() : previous_(g_log_set_default_handler(record, this)) {}
  ~CriticalLog() { g_log_set_default_handler(previous_, nullptr); }
  CriticalLog(const CriticalLog&) = delete;
  CriticalLog& operator=(const CriticalLog&) = delete;

  std::vector<std::string> messages;

 private:
  static void record(const char* domain, GLogLevelFlags level, const char* message, gpointer self) {
    auto* log = static_cast<CriticalLog*>(self);
    if (level & G_LOG_LEVEL_CRITICAL) log->messages.push_back(std::string(domain ? domain : "") + ": " + message);
    g_log_default_handler(domain, level, message, nullptr);
  }

  GLogFunc previous_;
};

// Calls in flight on both lanes: the io lane echoes `n` (or fails when asked)
// behind a call that holds it, the heavy lane lets the hold go or marks that
// every earlier message has arrived.
class BridgeReplyEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    CommandDispatcher& dispatcher = lum_host_cpp(host_).dispatcher();
    dispatcher.Register("get_photo_client_identity", [this](const Json& params) {
      ++echoed_;
      if (params["fail"].asBool()) throw std::runtime_error("失败 " + std::to_string(params["n"].asInt()));
      return params["n"];
    });
    dispatcher.Register("list_photo_import_tasks", [this](const Json&) {
      gate_.hold();
      return Json("held");
    });
    dispatcher.Register("read_photo_cache_image", [this](const Json&) {
      gate_.open();
      return Json("opened");
    });
    dispatcher.Register("read_raw_preview_data_url", [this](const Json&) {
      marked_ = true;
      return Json("marked");
    });
  }
  // A test that fails half-way must not leave a lane held: detaching waits for it.
  void TearDown() override {
    gate_.open();
    EngineTest::TearDown();
  }

  Gate gate_;
  std::atomic<int> echoed_ = 0;
  std::atomic<bool> marked_ = false;
};

TEST_F(BridgeReplyEngineTest, ThirtyTwoCallsInFlightEachGetTheirOwnAnswerInLaneOrder) {
  // The hold, 30 echoes queued behind it, and the heavy call that ends the
  // hold: 32 in flight when it runs.
  const std::string outcome = run(R"JS(
    const ioSettled = [];
    const settle = (label, promise) => promise.then(
        (value) => { ioSettled.push(label); return 'ok ' + JSON.stringify(value); },
        (error) => { ioSettled.push(label); return 'error ' + error.code + ' ' + error.message; });
    const calls = [settle('hold', lumHost.call('list_photo_import_tasks'))];
    for (let n = 1; n <= 30; n++) {
      calls.push(settle(n, lumHost.call('get_photo_client_identity', {n, fail: n % 7 === 0})));
    }
    const opened = lumHost.call('read_photo_cache_image', {payload: {}});
    const answers = await Promise.all(calls);
    return [await opened, answers, ioSettled];)JS");

  std::string answers = R"(["ok \"held\"")";
  std::string order = R"(["hold")";
  for (int n = 1; n <= 30; ++n) {
    answers += n % 7 == 0 ? ",\"error HANDLER_ERROR 失败 " + std::to_string(n) + "\"" : ",\"ok " + std::to_string(n) + "\"";
    order += "," + std::to_string(n);
  }
  EXPECT_EQ(outcome, R"(["opened",)" + answers + "]," + order + "]]");
}

TEST_F(BridgeReplyEngineTest, AViewDestroyedWithCallsInFlightLeavesNoHandlerAndSettlesEveryReply) {
  CriticalLog criticals;
  WebKitWebView* view = window_->webView();
  auto* manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)));
  GWeakRef managerAlive;
  g_weak_ref_init(&managerAlive, manager);

  // One call holds the io lane, eight wait behind it; the heavy call marks
  // that all nine have reached the bridge (the messages arrive in order).
  evaluate(R"JS(
    lumHost.call('list_photo_import_tasks');
    for (let n = 1; n <= 8; n++) lumHost.call('get_photo_client_identity', {n});
    lumHost.call('read_raw_preview_data_url', {path: '/'});)JS");
  ASSERT_TRUE(spinUntil([&] { return gate_.holding() && marked_; }));
  gtk_widget_destroy(GTK_WIDGET(view));

  // No handler left on the content manager: the names are free again.
  for (const char* name : {"lum", "lumClipboard"}) {
    EXPECT_TRUE(webkit_user_content_manager_register_script_message_handler(manager, name)) << name;
    webkit_user_content_manager_unregister_script_message_handler(manager, name);
  }

  // The calls run on; once the lanes have stopped, every answer has been
  // handed to the main thread, and settles a reply whose page is gone.
  gate_.open();
  ASSERT_TRUE(spinUntil([&] { return echoed_ == 8; }));
  window_->detachBridge();
  spinPending();
  EXPECT_EQ(criticals.messages, std::vector<std::string>{});

  // Nothing of the bridge holds the content manager once the view is gone.
  g_object_unref(manager);
  spinPending();
  auto* left = static_cast<GObject*>(g_weak_ref_get(&managerAlive));
  EXPECT_EQ(left, nullptr);
  if (left) g_object_unref(left);
  g_weak_ref_clear(&managerAlive);
}

using BridgeEventEngineTest = EngineTest;

// Only the events that follow a delivery within a frame wait for the frame.
TEST_F(BridgeEventEngineTest, ALoneEventIsDeliveredWithoutWaitingForAFrame) {
  run("window.events = []; lumHost.on('progress', (p) => events.push(p)); return 0;");
  window_->bridge().emit("progress", R"({"done":1})");
  spinPending();
  EXPECT_EQ(run("return events;"), R"([{"done":1}])");
}

}  // namespace
}  // namespace lum::mac::test
