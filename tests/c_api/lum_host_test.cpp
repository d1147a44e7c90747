/*
 * Tests the host through its C interface, comparing the answers as exact text. The fixture creates
 * a host on a temporary folder and registers the platform handlers; calls then go through
 * lum_host_call, and take() copies and frees each returned string. EventLog collects task events
 * that may arrive on other threads, so a test waits for a line before it reads the log. The
 * creation tests make their own host, because they need a prepared configuration or a broken
 * environment.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lum_host.h"
#include "lum_host_cpp.h"
#include "method_table.h"
#include "paths.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Takes ownership of a string from the C interface.
std::string take(char* text) {
  // Building a std::string from null is undefined, so null becomes a marker that tests can compare
  // with.
  if (!text) return "<null>";
  std::string copy(text);
  lum_host_free(text);
  return copy;
}

// The events the C interface hands over, as "name payload" lines. Any
// thread.
class EventLog {
 public:
  // Static, because a C function pointer carries no object; the log comes back through the user
  // pointer and must live as long as it is set as the sink.
  static void receive(const char* name, const char* payload, void* self) {
    auto* log = static_cast<EventLog*>(self);
    {
      std::lock_guard lock(log->mutex_);
      log->lines_.push_back(std::string(name) + " " + payload);
    }
    log->added_.notify_all();
  }

  // Waits (60 s at most) for a line holding `text`.
  bool waitFor(const std::string& text) {
    std::unique_lock lock(mutex_);
    // The predicate scans the whole log, so an event that came before the wait began counts as
    // well.
    return added_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const std::string& line : lines_) {
        if (line.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    // A copy, so the caller can walk it while further events arrive.
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> lines_;
};

class LumHostTest : public ::testing::Test {
 protected:
  // home_ and base_ are declared before host_, so both exist when the host is created, and the
  // destructor's body destroys the host before either goes away.
  LumHostTest() : host_(lum_host_create(base_.path().c_str(), nullptr, nullptr)) {
    lum_mac_register_platform_handlers(host_);
  }
  ~LumHostTest() override { lum_host_destroy(host_); }

  lum::test::TempHome home_;
  lum::test::TempDir base_;
  lum_host* host_;
};

TEST_F(LumHostTest, CallAnswersTheDispatcherText) {
  // Null parameters count as an empty object: the answer complains of the missing path, not of bad
  // JSON.
  EXPECT_EQ(take(lum_host_call(host_, "list_directory", nullptr)),
            R"({"error":{"code":"INVALID_PARAMS","message":"缺少必填参数：path"}})");
  EXPECT_EQ(take(lum_host_call(host_, "nope", "{}")),
            R"({"error":{"code":"METHOD_NOT_FOUND","message":"未注册的宿主方法：nope"}})");
  // These parameters are complete, so the call gets past their check and fails only for want of a
  // handler.
  EXPECT_EQ(take(lum_host_call(host_, "copy_photo_files", R"({"files":[],"targetDir":"/x"})")),
            R"({"error":{"code":"HANDLER_NOT_FOUND","message":"宿主尚未实现该方法：copy_photo_files"}})");
}

TEST_F(LumHostTest, NullArgumentsAnswerNullOrZero) {
  EXPECT_EQ(lum_host_call(nullptr, "list_directory", "{}"), nullptr);
  EXPECT_EQ(lum_host_call(host_, nullptr, "{}"), nullptr);
  EXPECT_EQ(lum_host_cache_dir(nullptr), nullptr);
  EXPECT_EQ(lum_host_logs_dir(nullptr), nullptr);
  EXPECT_EQ(lum_path_allowed(nullptr, "/a"), 0);
  EXPECT_EQ(lum_path_allowed("/a", nullptr), 0);
  EXPECT_EQ(lum_path_allowed("", "/a"), 0);
  EXPECT_EQ(lum_session_roots_add(nullptr, "/tmp"), 0);
  EXPECT_EQ(lum_session_roots_add(host_, nullptr), 0);
  EXPECT_EQ(lum_session_roots_add(host_, ""), 0);
  EXPECT_EQ(lum_path_allowed_session(nullptr, "/tmp"), 0);
  EXPECT_EQ(lum_path_allowed_session(host_, nullptr), 0);
  // These calls return nothing to compare; the test is that they come back from a null argument.
  lum_session_roots_reset(nullptr);
  lum_host_free(nullptr);
  lum_host_destroy(nullptr);
  lum_mac_register_platform_handlers(nullptr);
  EXPECT_EQ(lum_save_dialog("t", "n", "png", nullptr), 0);
  const lum_http_get_settings settings{};
  // 7 is neither success nor failure. Finding it unchanged after the calls shows that a refused
  // request does not write to the answer.
  lum_http_answer answer{.ok = 7, .status = 0, .body = nullptr, .body_size = 0, .error = nullptr};
  EXPECT_EQ(lum_http_get(nullptr, &settings, &answer), 0);
  EXPECT_EQ(lum_http_get("http://127.0.0.1/", nullptr, &answer), 0);
  EXPECT_EQ(lum_http_get("http://127.0.0.1/", &settings, nullptr), 0);
  EXPECT_EQ(answer.ok, 7);
  lum_http_answer_free(nullptr);
}

TEST_F(LumHostTest, TaskEventsReachTheSinkUntilItIsTakenAway) {
  EventLog log;
  lum_host_set_event_sink(host_, EventLog::receive, &log);
  // The payload names a target folder and no photos, so the export can succeed without a server.
  const std::string params = R"({"payload":{"targetDir":")" + (base_.path() / "out").string() + R"("}})";
  const std::string ids = take(lum_host_call(host_, "start_photo_export_tasks", params.c_str()));
  // The answer is an array of one id: from ["abc"], 7 characters long, substr(2, 3) cuts out abc.
  const std::string id = ids.substr(2, ids.size() - 4);
  ASSERT_TRUE(log.waitFor(R"("taskStatus":"success")"));
  // rfind from position 0 tests for a prefix: the first line logged must be this task's event,
  // with its members in this order.
  EXPECT_EQ(log.lines().front().rfind(R"(task {"id":")" + id + R"(","taskType":"export")", 0), 0u)
      << log.lines().front();

  // The log is local to the test and dies before the fixture's host, so the sink has to be taken
  // away first.
  lum_host_set_event_sink(host_, nullptr, nullptr);
  const std::size_t seen = log.lines().size();
  // Clearing the list could raise an event, but the count taken after the sink was removed must
  // not grow.
  EXPECT_EQ(take(lum_host_call(host_, "clear_finished_photo_import_tasks", "{}")), "null");
  EXPECT_EQ(log.lines().size(), seen) << "no event after the sink is taken away";
  lum_host_set_event_sink(nullptr, EventLog::receive, &log);
}

TEST_F(LumHostTest, EveryMethodOfTheTableHasItsHandler) {
  // The two the page's table names for a later version answer that they
  // are not built yet.
  const std::set<std::string_view> unbuilt = {"copy_photo_files", "start_photo_import_task"};
  for (const lum::MethodInfo& method : lum::methodTable()) {
    // Two unequal booleans mean that exactly one holds: a method has a handler or is listed as
    // unbuilt. A listed method that gains a handler fails the test too, which keeps the list up to
    // date.
    EXPECT_NE(lum_host_cpp(host_).dispatcher().HasHandler(method.name), unbuilt.contains(method.name)) << method.name;
  }
}

TEST_F(LumHostTest, DirectoriesComeFromTheCore) {
  EXPECT_EQ(take(lum_host_cache_dir(host_)), lum::defaultCacheDir().string());
  EXPECT_EQ(take(lum_host_logs_dir(host_)), lum::logsDir().string());
}

TEST_F(LumHostTest, SessionRootsThroughTheInterface) {
  const fs::path root = base_.makeDir("granted");
  const std::string inside = (root / "a.jpg").string();
  EXPECT_EQ(lum_path_allowed_session(host_, inside.c_str()), 0);
  EXPECT_EQ(lum_session_roots_add(host_, root.c_str()), 1);
  // Adding a root a second time answers 0, as nothing new was granted.
  EXPECT_EQ(lum_session_roots_add(host_, root.c_str()), 0);
  EXPECT_EQ(lum_path_allowed_session(host_, inside.c_str()), 1);
  // This check takes its root as an argument and needs no session grant.
  EXPECT_EQ(lum_path_allowed(root.c_str(), inside.c_str()), 1);
  EXPECT_EQ(lum_path_allowed(root.c_str(), "/etc/passwd"), 0);
  lum_session_roots_reset(host_);
  EXPECT_EQ(lum_path_allowed_session(host_, inside.c_str()), 0);
}

TEST_F(LumHostTest, CallsRunOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 200; ++i) {
        // A null path is answered with an error text, so the 600 calls list no folder; what counts
        // is that each answers with a string while the threads share one host.
        EXPECT_NE(take(lum_host_call(host_, "list_directory", "{\"path\":null}")), "<null>");
      }
    });
  }
  // The threads use the fixture's host and must end before it is destroyed.
  for (std::thread& thread : threads) thread.join();
}

TEST(LumHostCreate, ConfigDirectoryMovesOnlyTheConfig) {
  lum::test::TempHome home;
  lum::test::TempDir base;
  base.writeFile("config.json", R"({"cacheDir":"/custom/cache"})");
  lum_host* host = lum_host_create(base.path().c_str(), nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  // The cache folder comes from the config file in the given directory, while the logs folder
  // stays the default one.
  EXPECT_EQ(take(lum_host_cache_dir(host)), "/custom/cache");
  EXPECT_EQ(take(lum_host_logs_dir(host)), lum::logsDir().string());
  lum_host_destroy(host);
}

TEST(LumHostCreate, FailureIsLoggedOnceAndAnswersNull) {
  lum::test::ScopedEnv home("HOME", std::nullopt);
  lum::test::TempDir gone;
  // Read now, because current_path() itself fails once the working directory has been removed.
  const fs::path previous = fs::current_path();
  // Without HOME and without a working directory the application support
  // directory cannot be found, so creation fails.
  const fs::path doomed = gone.makeDir("doomed");
  fs::current_path(doomed);
  fs::remove(doomed);
  struct Log {
    int calls = 0;
    int level = 0;
    std::string message;
  } log;
  // A lambda without captures converts to a C function pointer, so the record has to travel
  // through the data argument.
  lum_host* host = lum_host_create(nullptr, [](int level, const char* message, void* data) {
    auto* seen = static_cast<Log*>(data);
    ++seen->calls;
    seen->level = level;
    seen->message = message;
  }, &log);
  // Restored before the checks, so that later tests do not inherit a removed working directory.
  fs::current_path(previous);
  EXPECT_EQ(host, nullptr);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.level, 3);
  EXPECT_EQ(log.message, "lum_host_create failed");
}

}  // namespace
