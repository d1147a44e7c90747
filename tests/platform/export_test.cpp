/*
 * Drives photo export through the command dispatcher in two ways: a direct call that answers one
 * row per photo, and a background task whose record is read back once the runtime is idle. The
 * first fixture wires both to temporary folders, one granted with the cache root inside it and one
 * outside, and its helpers build the JSON, send it and wait. The second fixture starts a photo
 * server and overwrites the URL and token that the helpers read at call time, so the same helpers
 * then export over HTTP. Results are judged by the rows or records, by the exact list of files on
 * disk and, for synced tasks, by the server's log of requests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "byte_units.h"
#include "export.h"
#include "export/export_io.h"
#include "export/export_task.h"
#include "imageio/vips_support.h"
#include "json.h"
#include "command_dispatcher.h"
#include "event_recorder.h"
#include "event_sink.h"
#include "numbered_jpeg.h"
#include "photo_http.h"
#include "photo_server_process.h"
#include "photo_server_urls.h"
#include "photo_task.h"
#include "photo_tasks.h"
#include "task_runtime/task_runtime.h"
#include "task_runtime/task_steps.h"
#include "scratch_mount.h"
#include "session_roots.h"
#include "temp_dir.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

// One element of "items" as both export ways take it. It carries no size; a test that needs one
// sets "file_size" on the result.
Json item(const std::string& source, const std::string& product, const std::string& file) {
  Json element = Json::object();
  element.set("source_path", Json(source));
  element.set("product_name", Json(product));
  element.set("file_name", Json(file));
  return element;
}

Json items(std::vector<Json> elements) { return Json(std::move(elements)); }

// Every file below `dir`, as paths relative to it.
std::vector<std::string> filesBelow(const fs::path& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // Folders are left out, so a product folder that was created but stayed empty does not count
    // as output. A leftover temporary file does count, which is what the exact comparisons in the
    // tests rely on.
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), dir).string());
  }
  // Directory iteration has no fixed order, so the list is sorted before tests compare it with a
  // literal one.
  std::sort(files.begin(), files.end());
  return files;
}

// The export and task methods on a task runtime of their own, whose events
// are recorded.
class ExportTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so dir_ exists when cacheRoot() is asked for. Only
  // dir_ is granted as a root; outside_ stays ungranted on purpose, and tests use it for sources
  // and link targets that must be refused.
  ExportTest() {
    roots_.Add(dir_.path().string());
    RegisterExport(dispatcher_, roots_, cacheRoot(), runtime_);
    RegisterPhotoTasks(dispatcher_, runtime_);
  }
  // Waits for the workers before the members go, because a worker still running would use folders
  // that are being removed. The members of a derived fixture are already destroyed by then, its
  // server included, so a server test has to wait for its tasks itself, as finishedTask does.
  ~ExportTest() override { EXPECT_TRUE(runtime_->WaitIdle(std::chrono::seconds(60))); }

  // Parameters and answer both pass through JSON text, as they would for a real caller. A call
  // that fails as a whole answers an object with "error" holding "code" and "message", where a
  // successful export answers an array.
  Json call(const char* method, const Json& params) const {
    return Json::parse(dispatcher_.Dispatch(method, params.dump()), nullptr);
  }

  // Parameters of export_selected_photos into `target`, with the members of
  // `extra` added.
  Json selectedParams(const fs::path& target, const Json& elements, const Json& extra = Json::object()) const {
    Json params = Json::object();
    params.set("targetDir", Json(target.string()));
    params.set("items", elements);
    params.set("photoServerUrl", Json(serverUrl_));
    params.set("photoServerToken", Json(serverToken_));
    // Added last, after the common members, so a test can supply options such as
    // "includeProductName" or "detailText" without a helper of its own.
    for (const auto& [key, value] : extra.members()) params.set(key, value);
    return params;
  }

  Json exportSelected(const fs::path& target, const Json& elements, const Json& extra = Json::object()) const {
    return call("export_selected_photos", selectedParams(target, elements, extra));
  }

  // A start_photo_export_tasks payload exporting `elements` into `target`.
  Json taskPayload(const fs::path& target, const Json& elements) const {
    // The task takes the server's URL and token nested under "copyOptions", while the direct call
    // takes them at the top level. The order ids are fixed values that the record and sync tests
    // look for again.
    Json copyOptions = Json::object();
    copyOptions.set("photoServerUrl", Json(serverUrl_));
    copyOptions.set("photoServerToken", Json(serverToken_));
    Json payload = Json::object();
    payload.set("targetDir", Json(target.string()));
    payload.set("items", elements);
    payload.set("copyOptions", copyOptions);
    payload.set("orderId", Json("O1"));
    payload.set("orderLineId", Json("L1"));
    payload.set("orderNo", Json("NO-1"));
    return payload;
  }

  // Starts the export task and answers its id.
  std::string startTask(const Json& payload) const {
    Json params = Json::object();
    params.set("payload", payload);
    // The method answers an array of ids. One payload makes one task however many photos it holds,
    // hence the expected size of 1.
    const Json ids = call("start_photo_export_tasks", params);
    EXPECT_EQ(ids.size(), 1u) << ids.dump();
    return ids.at(0).asString();
  }

  // The task as listed once its worker has ended.
  Json finishedTask(const std::string& id) const {
    // Waits for the whole runtime, not just for this id, so it also waits for other tasks that a
    // test has started. The list is read only afterwards, when the record no longer changes.
    EXPECT_TRUE(runtime_->WaitIdle(std::chrono::seconds(60)));
    const Json tasks = call("list_photo_import_tasks", Json::object());
    for (const Json& task : tasks.items()) {
      if (task["id"].asString() == id) return task;
    }
    // An unlisted id is recorded as a failure and a null value is returned, so the test goes on to
    // its own expectations instead of stopping here.
    ADD_FAILURE() << "task " << id << " is not listed";
    return Json();
  }

  // The order service's log once every task has sent its last state.
  std::vector<Json> drainedSyncLog(const test::PhotoServerProcess& server) const {
    // The order matters: a running task can still queue states, so the workers must end first,
    // then the queued requests must go out, and only then is the log complete.
    EXPECT_TRUE(runtime_->WaitIdle(std::chrono::seconds(60)));
    EXPECT_TRUE(runtime_->DrainSyncs(std::chrono::seconds(60)));
    return server.syncLog();
  }

  fs::path source(const std::string& name, const std::string& content) const {
    return dir_.writeFile(fs::path("sources") / name, content);
  }

  // Inside the granted folder, as the application's cache root is inside
  // its session roots.
  fs::path cacheRoot() const { return dir_.path() / "cache"; }

  // One photo exported both ways, into `target`/selected and `target`/task:
  // the row's error and the task file's, "" for a success.
  std::pair<std::string, std::string> exportBothWays(const fs::path& target, const Json& element) const {
    // Each way gets a folder of its own, so a file written by one cannot make the other look
    // successful. The direct row has a null error on success, which reads as ""; the task file has
    // a message on success too, so that is dropped to make both results comparable.
    const Json rows = exportSelected(target / "selected", items({element}));
    const Json file = finishedTask(startTask(taskPayload(target / "task", items({element}))))["files"].at(0);
    const bool failed = file["taskStatus"].asString() != "success";
    return {rows.at(0)["error"].asString(), failed ? file["message"].asString() : ""};
  }

  test::TempHome home_;
  test::TempDir dir_;
  // Everything outside the granted folder.
  test::TempDir outside_;
  SessionRoots roots_;
  // Declaration order counts from here: events_ and runtime_ are both built from sink_, so it has
  // to come before them.
  std::shared_ptr<EventSink> sink_ = std::make_shared<EventSink>();
  test::EventRecorder events_{*sink_};
  std::shared_ptr<TaskRuntime> runtime_ = std::make_shared<TaskRuntime>(sink_);
  CommandDispatcher dispatcher_;
  // A placeholder address. The photos of the tests on this fixture are local, except one server
  // reference that is refused for lack of room before anything is written. The server fixture
  // replaces both values in its constructor.
  std::string serverUrl_ = "http://127.0.0.1:9";
  std::string serverToken_;
};

TEST_F(ExportTest, SelectedPhotosLandInTheirProductFolders) {
  const std::string photo = source("a.jpg", "photo-bytes").string();
  const std::string empty = source("empty.jpg", "").string();
  const std::string missing = (dir_.path() / "sources/missing.jpg").string();
  // With includeProductName the row's name is the product, "-" and the file name, so IMG_1.CR3 of
  // 精修 becomes 精修-IMG_1.CR3; a name that already starts with the product is kept. An empty product
  // becomes 默认商品. Slashes turn into "_", so "a/b.jpg" gives "a_b.jpg" and "../../up" gives
  // ".._.._up", each a single path component that cannot climb out.
  const struct {
    const char* name;
    Json element;
    // Null leaves the option out of the call altogether, which differs from sending a value that
    // is not true.
    Json includeProductName;
    std::string fileName;  // the row's name; the file lies in <folder>/<name>
    std::string folder;
    std::string error;  // empty for success
  } cases[] = {
      {"product name in front", item(photo, "精修", "IMG_1.CR3"), Json(true), "精修-IMG_1.CR3", "精修", ""},
      {"name already starts with it", item(photo, "精修", "精修_IMG_1.CR3"), Json(true), "精修_IMG_1.CR3", "精修", ""},
      {"default product folder", item(photo, "", "a.jpg"), Json(true), "默认商品-a.jpg", "默认商品", ""},
      {"only JSON true adds the product", item(photo, "P", "a.jpg"), Json("true"), "a.jpg", "P", ""},
      {"the number 1 is not true", item(photo, "P", "a.jpg"), Json(1), "a.jpg", "P", ""},
      {"slash in the file name", item(photo, "P", "a/b.jpg"), Json(), "a_b.jpg", "P", ""},
      {"product cannot leave the target", item(photo, "../../up", "x.jpg"), Json(), "x.jpg", ".._.._up", ""},
      {"empty source file", item(empty, "P", "e.jpg"), Json(), "e.jpg", "P", ""},
      {"empty source path", item("", "P", "none.jpg"), Json(), "none.jpg", "P", "原图路径不能为空"},
      {"missing local file", item(missing, "P", "m.jpg"), Json(), "m.jpg", "P", "读取原图失败 '" + missing + "'"},
      {"reference without kind is a local path", item("zet-photo://p42", "P", "z.jpg"), Json(), "z.jpg", "P",
       "拒绝读取白名单外的文件：zet-photo://p42"},
      {"a folder is no photo", item(dir_.path().string(), "P", "d.jpg"), Json(), "d.jpg", "P",
       "读取原图失败 '" + dir_.path().string() + "'"},
  };
  for (const auto& c : cases) {
    // A fresh target per case, so files of an earlier case can neither hide a missing one nor show
    // up as extra.
    const fs::path target = dir_.path() / "out" / c.name;
    Json extra = Json::object();
    if (!c.includeProductName.isNull()) extra.set("includeProductName", c.includeProductName);
    const Json rows = exportSelected(target, items({c.element}), extra);
    ASSERT_EQ(rows.size(), 1u) << c.name << ": " << rows.dump();
    // The row echoes the source path as it was given, but carries the final file name and the full
    // path planned for it, on failure as on success.
    const Json& row = rows.at(0);
    const fs::path written = target / c.folder / c.fileName;
    EXPECT_EQ(row["source_path"].asString(), c.element["source_path"].asString()) << c.name;
    EXPECT_EQ(row["file_name"].asString(), c.fileName) << c.name;
    EXPECT_EQ(row["original_path"].asString(), written.string()) << c.name;
    // The product folder is made even when the photo fails.
    EXPECT_TRUE(fs::is_directory(target / c.folder)) << c.name;
    if (c.error.empty()) {
      // The expected bytes are read back from the source, so the empty photo expects "" and a size
      // of 0 and still counts as a success.
      const std::string expected = test::readFile(c.element["source_path"].asString());
      EXPECT_EQ(row["status"].asString(), "success") << c.name;
      EXPECT_TRUE(row["error"].isNull()) << c.name;
      // Both smaller-image paths point at the exported file itself, since the export writes just
      // that one file.
      EXPECT_EQ(row["preview_path"].asString(), written.string()) << c.name;
      EXPECT_EQ(row["thumb_path"].asString(), written.string()) << c.name;
      EXPECT_EQ(row["file_size"].asInt64(), static_cast<long long>(expected.size())) << c.name;
      EXPECT_EQ(test::readFile(written), expected) << c.name;
      EXPECT_EQ(filesBelow(target), std::vector<std::string>{fs::path(c.folder) / c.fileName}) << c.name;
    } else {
      // The whole text is compared, which also fixes the member order and the values a failed row
      // must carry: empty preview and thumb paths and a size of 0. Paths and messages go through
      // Json so that they are escaped the same way.
      EXPECT_EQ(row.dump(), R"({"source_path":)" + Json(c.element["source_path"]).dump() + R"(,"file_name":)" +
                                Json(c.fileName).dump() + R"(,"original_path":)" + Json(written.string()).dump() +
                                R"(,"preview_path":"","thumb_path":"","file_size":0,"status":"failed","error":)" +
                                Json(c.error).dump() + "}")
          << c.name;
      EXPECT_TRUE(filesBelow(target).empty()) << c.name;
    }
  }
}

TEST_F(ExportTest, SelectedNamesThatNameAFolderFailWithoutTouchingIt) {
  const std::string photo = source("a.jpg", "photo").string();
  const fs::path target = dir_.path() / "out";
  dir_.writeFile("out/P/kept.jpg", "kept");
  // None of these holds a slash, so replacing slashes does not help: under out/P they name out,
  // out/P and out/P again. Opening a folder for writing fails, and the message shows the path as
  // joined, not resolved.
  const std::vector<std::string> names = {"..", ".", ""};
  std::vector<Json> elements;
  for (const std::string& name : names) elements.push_back(item(photo, "P", name));
  const Json rows = exportSelected(target, items(elements));
  ASSERT_EQ(rows.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = (target / "P" / names[i]).string();
    EXPECT_EQ(rows.at(i)["error"].asString(), "导出失败 '" + path + "': 打开文件失败") << names[i];
  }
  // Lists the whole granted folder rather than the target, so a file that landed one level up
  // would show as well.
  EXPECT_EQ(filesBelow(dir_.path()), (std::vector<std::string>{"out/P/kept.jpg", "sources/a.jpg"}));
}

TEST_F(ExportTest, SelectedDetailTextIsWrittenBesideTheProductFolders) {
  const fs::path target = dir_.path() / "out";
  Json detail = Json::object();
  // A text of nothing but line breaks counts as blank: the call succeeds with no rows and no
  // detail file is made.
  detail.set("detailText", Json("\r\n\n"));
  EXPECT_EQ(exportSelected(target, items({}), detail).dump(), "[]");
  EXPECT_TRUE(filesBelow(target).empty());
  // Items that are no array export nothing.
  detail.set("detailText", Json("客户：张三\n精修 2 张\n"));
  EXPECT_EQ(exportSelected(target, Json(7), detail).dump(), "[]");
  // The detail file lies directly in the target under a fixed name, with its text unchanged down
  // to the last line break. It is written even though there was no photo to export.
  EXPECT_EQ(test::readFile(target / "选片详情.txt"), "客户：张三\n精修 2 张\n");
}

TEST_F(ExportTest, SelectedWholeCallFailures) {
  const std::string file = dir_.writeFile("plain", "x").string();
  const fs::path photo = source("a.jpg", "photo");
  const fs::path detailTarget = dir_.path() / "detail-is-a-folder";
  // A folder under the detail file's name makes opening it fail whatever rights the test runs
  // with, which permission bits would not ensure for root.
  fs::create_directories(detailTarget / "选片详情.txt");
  Json detail = Json::object();
  detail.set("detailText", Json("text"));
  // A null target counts as missing and is turned down as INVALID_PARAMS, whereas a string of
  // blanks is accepted as a parameter and then refused by the handler, hence the different code.
  Json noTarget = selectedParams("", items({}));
  noTarget.set("targetDir", Json());
  const struct {
    // Each of these answers one error object for the call and no rows, unlike a photo that fails
    // by itself. In the third case the parent "plain" is a regular file, so creating a folder
    // below it gives "Not a directory".
    const char* name;
    Json params;
    std::string code, message;
  } cases[] = {
      {"blank target", selectedParams(" \t\r\n", items({})), "HANDLER_ERROR", "TARGET_DIR_EMPTY: 导出目标目录不能为空"},
      {"missing target", noTarget, "INVALID_PARAMS", "缺少必填参数：targetDir"},
      {"target below a file", selectedParams(file + "/out", items({})), "HANDLER_ERROR",
       "无法创建导出目录 '" + file + "/out'：Not a directory"},
      {"detail file cannot be written",
       selectedParams(detailTarget, items({item(photo.string(), "P", "a.jpg")}), detail), "HANDLER_ERROR",
       "导出失败 '" + (detailTarget / "选片详情.txt").string() + "': 打开文件失败"},
  };
  for (const auto& c : cases) {
    const Json answer = call("export_selected_photos", c.params);
    EXPECT_EQ(answer["error"]["code"].asString(), c.code) << c.name << ": " << answer.dump();
    EXPECT_EQ(answer["error"]["message"].asString(), c.message) << c.name;
  }
  // The photos were written before the detail file failed the call.
  EXPECT_EQ(test::readFile(detailTarget / "P" / "a.jpg"), "photo");
}

TEST_F(ExportTest, ReexportReplacesEarlierFilesWholeAndLeavesNothingElse) {
  const fs::path target = dir_.path() / "out";
  // The first version is 3 MiB and the second 6 bytes. Writing over the old file without cutting
  // it off would leave the tail of the first behind, and both the content and the size of 6 would
  // show it.
  const fs::path photo = source("a.jpg", std::string(3 * kMiB, 'a'));
  ASSERT_EQ(exportSelected(target, items({item(photo.string(), "P", "a.jpg")})).at(0)["status"].asString(), "success");
  dir_.writeFile("sources/a.jpg", "second");
  const Json rows = exportSelected(target, items({item(photo.string(), "P", "a.jpg")}));
  EXPECT_EQ(rows.at(0)["status"].asString(), "success");
  EXPECT_EQ(rows.at(0)["file_size"].asInt(), 6);
  EXPECT_EQ(test::readFile(target / "P" / "a.jpg"), "second");
  // One file alone: whatever the export used on the way to replacing the old photo must be gone.
  EXPECT_EQ(filesBelow(target), std::vector<std::string>{"P/a.jpg"});
}

TEST_F(ExportTest, TaskRecordListsEveryFileBeforeItStarts) {
  Json payload = taskPayload("C:\\out\\", items({item("/s/a.jpg", "精修", "a/b.jpg"), item("", "", "c.jpg")}));
  payload.set("orderLineNo", Json(""));
  payload.set("orderStatus", Json(3));
  payload.set("detailText", Json("备注"));
  // The job is built but never handed to the runtime, so the record is seen in its waiting state.
  PhotoTask task = NewExportJob("T", payload, {}).task;
  EXPECT_FALSE(task.startedTime.empty());
  // The start time depends on the clock, so it is checked for presence and then fixed to allow an
  // exact comparison.
  task.startedTime = "0";
  // The detail file counts as a file, so two photos give a totalCount of 3. Photo ids count from 1
  // while the detail's ends in "-detail". The target's trailing backslash is not doubled in the
  // storage paths, and "a/b.jpg" keeps its slash because nothing has been written yet. The empty
  // orderLineNo and the numeric orderStatus both come out as null.
  EXPECT_EQ(task.toJson().dump(),
            R"({"id":"T","taskType":"export","orderId":"O1","orderLineId":"L1","orderNo":"NO-1","orderLineNo":null,)"
            R"("orderStatus":null,"targetDir":"C:\\out\\","totalCount":3,"successCount":0,"duplicateCount":0,)"
            R"("failCount":0,"taskStatus":"waiting","currentFileName":"","message":"等待导出","remark":null,)"
            R"("startedTime":"0","finishedTime":null,"files":[)"
            R"({"id":"T-1","fileName":"a/b.jpg","sourcePath":"/s/a.jpg","storagePath":"C:\\out\\精修\\a/b.jpg",)"
            R"("taskStatus":"waiting","message":"等待导出"},)"
            R"({"id":"T-2","fileName":"c.jpg","sourcePath":"","storagePath":"C:\\out\\默认商品\\c.jpg",)"
            R"("taskStatus":"waiting","message":"等待导出"},)"
            R"({"id":"T-detail","fileName":"选片详情.txt","sourcePath":"","storagePath":"C:\\out\\选片详情.txt",)"
            R"("taskStatus":"waiting","message":"等待导出"}]})");
  // A detail text of blanks adds no file, leaving the two photos.
  payload.set("detailText", Json(" \n"));
  EXPECT_EQ(NewExportJob("T", payload, {}).task.totalCount, 2);
}

TEST_F(ExportTest, TaskCopiesEachFileAndRecordsItsResult) {
  const fs::path target = dir_.path() / "out";
  const std::string a = source("a.jpg", "A").string();
  const std::string c = source("c.jpg", "CC").string();
  Json payload = taskPayload(
      target, items({item(a, "P", "a.jpg"), item("/no/such.jpg", "P", "sub/b.jpg"), item(c, "P", "x/c.jpg")}));
  // Adds a fourth file after the three photos, and it is exported last. That is why its message is
  // the one left on the task below.
  payload.set("detailText", Json("备注"));
  const std::string id = startTask(payload);
  EXPECT_NE(id.find("-export-1-"), std::string::npos) << id;
  const Json task = finishedTask(id);
  EXPECT_EQ(task["taskStatus"].asString(), "partial_success");
  // The last message stays rather than a summary.
  EXPECT_EQ(task["message"].asString(), "选片详情导出完成");
  EXPECT_EQ(task["targetDir"].asString(), target.string());
  EXPECT_EQ(task["currentFileName"].asString(), "");
  // Three photos and the detail file make 4. Only the photo outside the granted folder fails, so 3
  // + 1 accounts for them all, and the failure did not stop the ones after it.
  EXPECT_EQ(task["totalCount"].asInt(), 4);
  EXPECT_EQ(task["successCount"].asInt(), 3);
  EXPECT_EQ(task["failCount"].asInt(), 1);
  const struct {
    std::string status, storagePath, message;
  } files[] = {
      {"success", (target / "P/a.jpg").string(), "导出完成"},
      // A failed file keeps the path it was to be written to, as shown.
      {"failed", (target / "P/sub/b.jpg").string(), "拒绝读取白名单外的文件：/no/such.jpg"},
      {"success", (target / "P/x_c.jpg").string(), "导出完成"},
      {"success", (target / "选片详情.txt").string(), "导出完成"},
  };
  ASSERT_EQ(task["files"].size(), 4u);
  // Entries keep the order of the items, with the detail file at the end, so results can be
  // matched by position.
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& file = task["files"].at(i);
    EXPECT_EQ(file["taskStatus"].asString(), files[i].status) << i;
    EXPECT_EQ(file["storagePath"].asString(), files[i].storagePath) << i;
    EXPECT_EQ(file["message"].asString(), files[i].message) << i;
  }
  EXPECT_EQ(filesBelow(target), (std::vector<std::string>{"P/a.jpg", "P/x_c.jpg", "选片详情.txt"}));
  EXPECT_EQ(test::readFile(target / "P/x_c.jpg"), "CC");
  EXPECT_EQ(test::readFile(target / "选片详情.txt"), "备注");
}

TEST_F(ExportTest, TaskEndsWithStatusAndMessageOfItsResults) {
  const std::string a = source("a.jpg", "A").string();
  // With no failure the task ends on the summary 导出完成, even when it had nothing to do. As soon as
  // one file fails, the message of the last file handled stays, be it a success or an error. The
  // status is "failed" only in the case where no file succeeded, and "partial_success" for a mix.
  const struct {
    const char* name;
    std::vector<Json> elements;
    std::string status, message;
    int total, succeeded, failed;
  } cases[] = {
      {"nothing to export", {}, "success", "导出完成", 0, 0, 0},
      {"all succeed", {item(a, "P", "a.jpg"), item(a, "Q", "a.jpg")}, "success", "导出完成", 2, 2, 0},
      {"last succeeds", {item("", "P", "x.jpg"), item(a, "P", "a.jpg")}, "partial_success", "已导出：a.jpg", 2, 1, 1},
      {"last fails", {item(a, "P", "a.jpg"), item("", "P", "x.jpg")}, "partial_success", "原图路径不能为空", 2, 1, 1},
      {"all fail", {item("/no/such.jpg", "P", "x.jpg")}, "failed", "拒绝读取白名单外的文件：/no/such.jpg", 1, 0, 1},
  };
  for (const auto& c : cases) {
    const Json task = finishedTask(startTask(taskPayload(dir_.path() / "out" / c.name, items(c.elements))));
    EXPECT_EQ(task["taskStatus"].asString(), c.status) << c.name;
    EXPECT_EQ(task["message"].asString(), c.message) << c.name;
    EXPECT_EQ(task["totalCount"].asInt(), c.total) << c.name;
    EXPECT_EQ(task["successCount"].asInt(), c.succeeded) << c.name;
    EXPECT_EQ(task["failCount"].asInt(), c.failed) << c.name;
    EXPECT_TRUE(task["remark"].isNull()) << c.name;
  }
  // A blank target is refused when the task is started, so the caller gets an error object in
  // place of ids.
  const Json blank = call("start_photo_export_tasks", Json::parse(R"({"payload":{"targetDir":"\t "}})", nullptr));
  EXPECT_EQ(blank.dump(), R"({"error":{"code":"HANDLER_ERROR","message":"TARGET_DIR_EMPTY: 导出目标目录不能为空"}})");
  // One entry per case, five in all: the refused start has left no task behind.
  EXPECT_EQ(runtime_->pool().size(), std::size(cases));
}

TEST_F(ExportTest, TaskRecordsEachPhotoOnItsOwnFile) {
  const fs::path target = dir_.path() / "out";
  // Four items share one file name, and two of them share a source as well, so a result looked up
  // by name or by source could land on the wrong entry. Position is the only thing that tells them
  // apart.
  const std::string first = source("1.jpg", "first").string();
  const Json task = finishedTask(startTask(taskPayload(
      target, items({item(first, "P", "same.jpg"), item(source("2.jpg", "second").string(), "P", "same.jpg"),
                     item(first, "Q", "same.jpg"), item((dir_.path() / "gone.jpg").string(), "R", "same.jpg")}))));
  // The first two both write P/same.jpg, the second over the first. Each still counts as a
  // success, so there are 3 successes but only two files on disk.
  EXPECT_EQ(task["successCount"].asInt(), 3);
  const char* statuses[] = {"success", "success", "success", "failed"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(task["files"].at(i)["taskStatus"].asString(), statuses[i]) << i;
  EXPECT_EQ(task["files"].at(2)["storagePath"].asString(), (target / "Q/same.jpg").string());
  EXPECT_EQ(test::readFile(target / "P/same.jpg"), "second");
}

TEST_F(ExportTest, TaskWritesInsideATargetWhoseNameHoldsABackslash) {
  // Here the backslash is an ordinary character of a folder name, not a separator. Splitting the
  // target at it would write below a folder "a" instead.
  const fs::path target = dir_.path() / "a\\b";
  const Json task =
      finishedTask(startTask(taskPayload(target, items({item(source("x.jpg", "x").string(), "P", "x.jpg")}))));
  EXPECT_EQ(task["taskStatus"].asString(), "success");
  // Display paths follow the "\" of the name; the file stays inside.
  EXPECT_EQ(task["files"].at(0)["storagePath"].asString(), (target / "P" / "x.jpg").string());
  EXPECT_EQ(filesBelow(dir_.path() / "a\\b"), std::vector<std::string>{"P/x.jpg"});
}

// Both ways of exporting, on a disk that fills up at the second photo, which
// replaces a photo of an earlier export.
TEST_F(ExportTest, AFullDiskFailsThePhotoAndKeepsTheEarlierFile) {
  // The 64 KiB photo fits on the 2 MiB disk and the 4 MiB one cannot, so the first row succeeds
  // and the second runs out of space in the middle of its copy.
  LUM_MOUNT_TMPFS_OR_SKIP(disk, 2 * kMiB, false);
  const std::string small = source("a.jpg", std::string(64 * kKiB, 'a')).string();
  const std::string big = source("b.jpg", std::string(4 * kMiB, 'b')).string();
  const fs::path target = disk->path() / "selected";
  dir_.writeFile(target / "P/b.jpg", "earlier");  // an absolute path replaces the base
  const Json rows = exportSelected(target, items({item(small, "P", "a.jpg"), item(big, "P", "b.jpg")}));
  EXPECT_EQ(rows.at(0)["status"].asString(), "success");
  EXPECT_EQ(rows.at(1)["error"].asString(),
            "导出失败 '" + (target / "P/b.jpg").string() + "'，磁盘空间不足（请清理本地磁盘后重试）");
  // This holds only as long as the new bytes are not written over the old file before they are
  // complete. The listing then shows that the partial copy was removed too.
  EXPECT_EQ(test::readFile(target / "P/b.jpg"), "earlier");
  EXPECT_EQ(filesBelow(target), (std::vector<std::string>{"P/a.jpg", "P/b.jpg"}));
}

// A task checks for room before it writes: the photos' sizes are known
// (given, or a local source's own), so a target too small is refused whole.
TEST_F(ExportTest, TaskRefusesATargetWithoutRoomBeforeWritingAnything) {
  LUM_MOUNT_TMPFS_OR_SKIP(disk, 2 * kMiB, false);
  const std::string small = source("a.jpg", std::string(64 * kKiB, 'a')).string();
  Json photoOfKnownSize = item("zet-photo://original/p9", "P", "c.jpg");
  // The size comes with the item, so the need can be added up without fetching the photo. Together
  // with the 64 KiB photo that is just over 3 MiB, which the message gives as 4 MB, against the 2
  // MB that are left.
  photoOfKnownSize.set("file_size", Json(static_cast<double>(3 * kMiB)));
  const fs::path target = disk->path() / "task";
  dir_.writeFile(target / "P/c.jpg", "earlier");
  Json payload = taskPayload(target, items({item(small, "P", "a.jpg"), photoOfKnownSize}));
  payload.set("detailText", Json("备注"));
  const Json task = finishedTask(startTask(payload));
  const std::string refused = "导出文件夹所在磁盘空间不足：本次约需 4 MB，只剩 2 MB。请清理磁盘，或换一个导出文件夹";
  EXPECT_EQ(task["taskStatus"].asString(), "failed");
  EXPECT_EQ(task["message"].asString(), refused);
  // Both photos and the detail file count as failed, and each entry carries the same message as
  // the task. Even the small photo, which would have fitted, is not written.
  EXPECT_EQ(task["failCount"].asInt(), 3);
  for (const Json& file : task["files"].items()) EXPECT_EQ(file["message"].asString(), refused);
  EXPECT_EQ(filesBelow(target), (std::vector<std::string>{"P/c.jpg"}));
  EXPECT_EQ(test::readFile(target / "P/c.jpg"), "earlier");
}

TEST_F(ExportTest, AReadOnlyTargetFailsWithTheSystemsReason) {
  // The last argument mounts the disk read-only. That stops writes even for root, which removing
  // the write permission would not.
  LUM_MOUNT_TMPFS_OR_SKIP(disk, kMiB, true);
  const std::string photo = source("a.jpg", "photo").string();
  const fs::path target = disk->path();
  const Json rows = exportSelected(target, items({item(photo, "P", "a.jpg")}));
  // The target exists, so the direct call gets as far as the photo and fails that row with the
  // system's text. One level deeper the folder must be created first, and there the whole call
  // fails.
  EXPECT_EQ(rows.at(0)["error"].asString(), "Read-only file system");
  EXPECT_EQ(exportSelected(target / "sub", items({}))["error"]["message"].asString(),
            "无法创建导出目录 '" + (target / "sub").string() + "'：Read-only file system");

  Json payload = taskPayload(target, items({item(photo, "P", "a.jpg")}));
  payload.set("detailText", Json("备注"));
  const Json task = finishedTask(startTask(payload));
  const std::string refused =
      "无法写入导出文件夹 '" + target.string() + "'：磁盘是只读的。请换一个文件夹，或检查这个文件夹的权限";
  EXPECT_EQ(task["taskStatus"].asString(), "failed");
  // The photo and the detail file. The task finds out before the first copy that it cannot write,
  // so both share one message that names the folder and what to do.
  EXPECT_EQ(task["failCount"].asInt(), 2);
  EXPECT_EQ(task["files"].at(0)["message"].asString(), refused);
  EXPECT_EQ(task["message"].asString(), refused);
}

// Written after the photos, the detail file tells which were written (also
// by the export a retry continues) and which were not, and why.
TEST_F(ExportTest, TaskDetailListsWhatWasWrittenAndWhatWasNot) {
  const std::string a = source("a.jpg", "A").string();
  const fs::path missing = dir_.path() / "sources" / "gone.jpg";
  const fs::path target = dir_.path() / "out";
  Json payload = taskPayload(target, items({item(a, "精修", "a.jpg"), item(missing.string(), "精修", "gone.jpg")}));
  payload.set("detailText", Json("订单 O1 · 订单行 L1\n"));
  // Turns on the lists below the detail text; the other tests leave it out and get the text alone.
  payload.set("detailListsResults", Json(true));
  // Photos of an earlier run are only listed, not copied: this one has no source path, yet it
  // appears under its product.
  payload.set("writtenEarlier", items({item("", "相册", "z.jpg")}));
  const Json task = finishedTask(startTask(payload));
  EXPECT_EQ(task["taskStatus"].asString(), "partial_success");
  // The reason is taken from the record because it holds a temporary path. It must not be empty,
  // or the comparison below would pass with no reason shown.
  const std::string reason = task["files"].at(1)["message"].asString();
  EXPECT_FALSE(reason.empty());
  // The text comes first, then the earlier photos, then those of this run, then the ones not
  // exported with product, name and reason. Each group's heading gives its count, one here in
  // each.
  EXPECT_EQ(test::readFile(target / "选片详情.txt"),
            "订单 O1 · 订单行 L1\n\n相册（1 张）\nz.jpg\n\n精修（1 张）\na.jpg\n\n未导出（1 张）\n精修/gone.jpg：" + reason +
                "\n");
}

// A product folder that is a link would carry the photos wherever it points;
// a link at the photo's own name is replaced, never written through.
TEST_F(ExportTest, LinksInTheTargetLeadNowhere) {
  const std::string photo = source("a.jpg", "photo").string();
  const fs::path elsewhere = outside_.makeDir("elsewhere");
  const fs::path victim = outside_.writeFile("victim.jpg", "kept");
  const fs::path target = dir_.path() / "out";
  // Both ways get the same traps: a product folder that links to a folder outside, and inside a
  // real product folder a photo name that links to a file outside.
  for (const char* way : {"selected", "task"}) {
    fs::create_directories(target / way / "P");
    fs::create_directory_symlink(elsewhere, target / way / "精修");
    fs::create_symlink(victim, target / way / "P/b.jpg");
  }
  // Following the folder link would have put a.jpg into elsewhere. The error names the link inside
  // the target, not the place it points to.
  const auto [row, file] = exportBothWays(target, item(photo, "精修", "a.jpg"));
  EXPECT_EQ(row, "拒绝写入链接的商品目录：" + (target / "selected/精修").string());
  EXPECT_EQ(file, "拒绝写入链接的商品目录：" + (target / "task/精修").string());
  EXPECT_TRUE(fs::is_empty(elsewhere));

  EXPECT_EQ(exportBothWays(target, item(photo, "P", "b.jpg")), std::make_pair(std::string(), std::string()));
  for (const char* way : {"selected", "task"}) {
    // The name must now be a regular file holding the photo. Content alone would not tell, since
    // reading through the link would also give "photo" after a write into the victim.
    EXPECT_FALSE(fs::is_symlink(target / way / "P/b.jpg")) << way;
    EXPECT_EQ(test::readFile(target / way / "P/b.jpg"), "photo") << way;
  }
  EXPECT_EQ(test::readFile(victim), "kept");
}

// However the target names it, nothing is written into the cache root: an
// export would replace cached images or an index.
TEST_F(ExportTest, ExportsNeverWriteIntoTheCacheRoot) {
  const std::string photo = source("a.jpg", "photo").string();
  // Product and file name of the item below match this path, so an export into cache/1 would land
  // exactly on the index.
  const fs::path index = dir_.writeFile("cache/1/DEMO_L2_1/cache-index.json", "index");
  const fs::path pointer = outside_.path() / "to-cache";
  fs::create_directory_symlink(cacheRoot() / "1", pointer);
  const Json elements = items({item(photo, "DEMO_L2_1", "cache-index.json")});
  Json detail = Json::object();
  detail.set("detailText", Json("备注"));
  // The cache root itself, a folder in it, one that does not exist yet, a path that gets there
  // through "..", and a link from outside that leads in. The check has to follow where a path
  // goes, while the message quotes the target as it was given.
  for (const fs::path& target :
       {cacheRoot(), cacheRoot() / "1", cacheRoot() / "new", dir_.path() / "sources/../cache/1", pointer}) {
    const std::string refused = "拒绝导出到缓存目录：" + target.string();
    const Json answer = exportSelected(target, elements, detail);
    EXPECT_EQ(answer["error"]["message"].asString(), refused) << answer.dump();
    Json params = Json::object();
    params.set("payload", taskPayload(target, elements));
    const Json started = call("start_photo_export_tasks", params);
    EXPECT_EQ(started["error"]["message"].asString(), refused) << started.dump();
  }
  // A product folder named like the cache root, in the folder that holds it.
  const Json element = item(photo, "cache", "1");
  const Json rows = exportSelected(dir_.path(), items({element}));
  const Json task = finishedTask(startTask(taskPayload(dir_.path(), items({element}))));
  const std::string refused = "拒绝导出到缓存目录：" + cacheRoot().string();
  EXPECT_EQ(rows.at(0)["error"].asString(), refused);
  EXPECT_EQ(task["files"].at(0)["message"].asString(), refused);
  EXPECT_EQ(test::readFile(index), "index");
  EXPECT_EQ(filesBelow(cacheRoot()), std::vector<std::string>{"1/DEMO_L2_1/cache-index.json"});
  // The five refused starts created no task, so the last one is alone in the pool.
  EXPECT_EQ(runtime_->pool().size(), 1u);
}

// Local photos are read only inside the folders the person granted, judged
// by where the path really leads.
TEST_F(ExportTest, LocalSourcesOutsideTheGrantedFoldersAreRefused) {
  // Gives the relative path "sources/a.jpg" below a real file inside the granted folder. It must
  // be refused all the same, as a relative path is not looked up there.
  source("a.jpg", "photo");
  const fs::path secret = outside_.writeFile("secret.jpg", "secret");
  const fs::path link = dir_.path() / "sources/link.jpg";
  fs::create_symlink(secret, link);
  // Starts with the granted folder, so a comparison of text would accept it. The two ".." then
  // leave sources and the granted folder, and the rest leads down to the secret file.
  const fs::path climbing =
      dir_.path() / "sources/../.." / outside_.path().lexically_relative(dir_.path().parent_path()) / "secret.jpg";
  for (const std::string& sourcePath :
       {secret.string(), link.string(), climbing.string(), std::string("sources/a.jpg"), std::string("/proc/self/environ")}) {
    const auto [row, file] = exportBothWays(dir_.path() / "out", item(sourcePath, "P", "a.jpg"));
    EXPECT_EQ(row, "拒绝读取白名单外的文件：" + sourcePath);
    EXPECT_EQ(file, "拒绝读取白名单外的文件：" + sourcePath);
  }
  // Product folders may have been made, but no file was written by either way.
  EXPECT_TRUE(filesBelow(dir_.path() / "out").empty());
}

// A text unlikely to occur by chance, so that searching answers and logs for it shows whether the
// token leaked.
constexpr char kToken[] = "export-T0ken-never-shown";

// Exports from lum-photo-server, which needs the token: a JPEG a.jpg and a
// camera file b.raw of order line O1/L1.
class ExportServerTest : public ExportTest {
 protected:
  // serverOptions() runs while server_ is being built and uses photos_ and raw_, so both must stay
  // declared before it. The body then points the base fixture's helpers at the running server.
  ExportServerTest() : server_(serverOptions()) {
    serverUrl_ = server_.baseUrl();
    serverToken_ = kToken;
    const Json manifest = Json::parse(PhotoHttpGet(photoManifestUrl(serverUrl_, "O1", "L1"), kToken, 30).body, nullptr);
    // The server assigns the photo ids, so they are looked up in the manifest by file name and
    // kept for building references and fault paths.
    for (const Json& photo : manifest["photos"].items()) {
      photoIds_[photo["fileName"].asString()] = photo["photoId"].asString();
    }
  }

  test::PhotoServerProcess::Options serverOptions() {
    EXPECT_TRUE(StartVips());
    // The folders are order and order line, the same O1 and L1 that the manifest is asked for.
    photos_.writeFile("O1/L1/a.jpg", samples::numberedJpeg(1, 640, 480));
    photos_.writeFile("O1/L1/b.raw", raw_);
    test::PhotoServerProcess::Options options;
    options.photos = photos_.path();
    options.args = {"--token", kToken};
    return options;
  }

  // A fault of lum-photo-server for the next request whose path starts with
  // `match`: `kind` is "resetAfterBytes", "stallMs" or "bytesPerSecond".
  void faultOnce(const std::string& match, const char* kind, int value) const {
    Json fault = Json::object();
    fault.set("match", Json(match));
    fault.set(kind, Json(value));
    // The fault is used up by one request, so a second export of the same photo gets an
    // undisturbed answer.
    fault.set("times", Json(1));
    server_.addFault(fault);
  }

  std::string reference(const std::string& kind, const std::string& fileName) {
    // An unknown file name would add an empty id to the map and give a reference without one, so
    // use only names that the manifest lists. The lookup may insert, which is why the method is
    // not const.
    return "zet-photo://" + kind + "/" + photoIds_[fileName];
  }

  // Starts a task exporting b.raw, paced to `bytesPerSecond`, then a.jpg
  // into `target`, and cancels it while b.raw is under way; answers its id.
  std::string cancelDuringB(const fs::path& target, int bytesPerSecond) {
    // The order of steps makes the cancel land inside the copy: the pace must be set before the
    // task asks for b.raw, and the cancel waits for the event that announces b.raw. The pace
    // decides what follows, since b.raw is 200 KiB and 3 bytes.
    faultOnce("/api/photos/" + photoIds_["b.raw"] + "/raw", "bytesPerSecond", bytesPerSecond);
    const std::string id = startTask(syncedPayload(
        target, items({item(reference("raw", "b.raw"), "P", "b.raw"), item(reference("raw", "a.jpg"), "P", "a.jpg")})));
    events_.waitFor([](const Json& event) { return event["message"].asString() == "正在导出：b.raw"; });
    call("cancel_photo_import_task", Json::parse(R"({"taskId":")" + id + R"("})", nullptr));
    return id;
  }

  // A payload whose progress goes to the server's order service.
  Json syncedPayload(const fs::path& target, const Json& elements) const {
    Json payload = taskPayload(target, elements);
    // The extra slashes are deliberate: the sync test expects requests at /api/store/..., so they
    // have to be trimmed before the path is added.
    payload.set("apiBase", Json(serverUrl_ + "/api//"));
    payload.set("accessToken", Json(kToken));
    payload.set("tenantId", Json("7"));
    return payload;
  }

  test::TempDir photos_;
  // The different ending makes a copy that was cut short or ends wrongly compare unequal. It must
  // be declared before server_, whose options write it to disk.
  const std::string raw_ = std::string(200 * kKiB, 'r') + "end";
  test::PhotoServerProcess server_;
  std::map<std::string, std::string> photoIds_;
};

TEST_F(ExportServerTest, PhotoReferencesAreFetchedByKind) {
  const std::string jpeg = test::readFile(photos_.path() / "O1/L1/a.jpg");
  // The raw and original kinds give the stored bytes unchanged, and so does a kind the server side
  // does not know. For thumb and preview the exact bytes are not fixed, so those cases only ask
  // for a JPEG that differs from the stored one.
  const struct {
    const char* name;
    std::string source, serverUrl, token;
    std::string bytes;  // what lands on disk; empty: any JPEG other than the photo
    std::string error;  // the row's error, or its beginning
  } cases[] = {
      {"raw", reference("raw", "b.raw"), serverUrl_, kToken, raw_, ""},
      {"original", reference("original", "b.raw"), serverUrl_, kToken, raw_, ""},
      {"unknown kind reads the original", reference("big", "b.raw"), serverUrl_, kToken, raw_, ""},
      {"thumb", reference("thumb", "a.jpg"), serverUrl_, kToken, "", ""},
      {"preview", reference("preview", "a.jpg"), serverUrl_, kToken, "", ""},
      {"unknown photo", "zet-photo://raw/p0000", serverUrl_, kToken, "", "读取照片服务端原图失败: HTTP 404"},
      {"wrong token", reference("raw", "b.raw"), serverUrl_, "other", "", "读取照片服务端原图失败: HTTP 401"},
      {"server not reachable", reference("raw", "b.raw"), "127.0.0.1:1", kToken, "", "读取照片服务端原图失败: "},
  };
  for (const auto& c : cases) {
    const fs::path target = dir_.path() / "out" / c.name;
    // Set anew for each case, so the wrong token of one does not carry over to the next.
    serverUrl_ = c.serverUrl;
    serverToken_ = c.token;
    const Json rows = exportSelected(target, items({item(c.source, "P", "photo")}));
    const std::string answer = rows.dump();
    // Checked for successes and failures alike, since an error text is the likelier place for a
    // token to slip out.
    EXPECT_EQ(answer.find(kToken), std::string::npos) << c.name;
    const Json& row = rows.at(0);
    if (!c.error.empty()) {
      EXPECT_EQ(row["status"].asString(), "failed") << c.name;
      // Only the beginning is compared, because what follows for an unreachable server is the
      // wording of the network layer.
      EXPECT_TRUE(row["error"].asString().starts_with(c.error)) << c.name << ": " << answer;
      EXPECT_TRUE(filesBelow(target).empty()) << c.name;
      continue;
    }
    EXPECT_EQ(row["status"].asString(), "success") << c.name << ": " << answer;
    const std::string written = test::readFile(target / "P/photo");
    EXPECT_EQ(row["file_size"].asInt64(), static_cast<long long>(written.size())) << c.name;
    if (!c.bytes.empty()) {
      // Compared as a truth value so that a mismatch does not print 200 KiB of bytes into the test
      // output.
      EXPECT_TRUE(written == c.bytes) << c.name;
    } else {
      // FF D8 opens a JPEG. Being different from the stored photo shows that a derived image came
      // and not the original.
      EXPECT_TRUE(written.starts_with("\xFF\xD8") && written != jpeg) << c.name;
    }
  }
}

TEST_F(ExportServerTest, ADroppedConnectionKeepsTheEarlierFile) {
  const fs::path target = dir_.path() / "out";
  dir_.writeFile("out/P/b.raw", "earlier");
  // The connection breaks after 100 KiB, about half of the photo, so some bytes have already
  // arrived when it fails.
  faultOnce("/api/photos/" + photoIds_["b.raw"] + "/raw", "resetAfterBytes", 100 * 1024);
  const Json elements = items({item(reference("raw", "b.raw"), "P", "b.raw")});
  Json rows = exportSelected(target, elements);
  EXPECT_TRUE(rows.at(0)["error"].asString().starts_with("读取照片服务端原图失败: ")) << rows.dump();
  EXPECT_EQ(test::readFile(target / "P/b.raw"), "earlier");
  EXPECT_EQ(filesBelow(target), std::vector<std::string>{"P/b.raw"});

  // The fault is spent, so the same call now succeeds and replaces the earlier file.
  rows = exportSelected(target, elements);
  EXPECT_EQ(rows.at(0)["status"].asString(), "success") << rows.dump();
  EXPECT_TRUE(test::readFile(target / "P/b.raw") == raw_);
}

// A photo from the server streams into its file. One past its cap, a web
// page in its place or an answer with headers past 64 KiB fails with what it
// was, and the earlier file stays, alone.
TEST_F(ExportServerTest, AnswersPastTheirLimitsOrOfTextFailAndKeepTheEarlierFile) {
  const fs::path target = dir_.path() / "out";
  // An unfinished JSON object that ends in a comma; each case appends its last member and the
  // closing brace.
  const std::string match = R"({"match":"/api/photos/)" + photoIds_["b.raw"] + R"(/raw","times":1,)";
  const struct {
    // The first answer is 64 MiB longer than the photo against a cap of 1 MiB. The second has
    // status 200 and is short enough, so only its content type gives it away. The third has 400000
    // bytes of headers against 64 KiB.
    const char* name;
    std::string faultJson;
    std::string error;
  } cases[] = {
      {"past the cap", match + R"("extraBytes":67108864})", "读取照片服务端原图失败：应答超过 1 MB 上限，已停止接收"},
      {"a web page", match + R"("status":200,"body":"<html>请先登录</html>","contentType":"text/html"})",
       "读取照片服务端原图失败：应答是文本（text/html），不是照片"},
      {"headers too large", match + R"("headerBytes":400000})", "读取照片服务端原图失败：响应头超过 64 KB 上限"},
  };
  for (const auto& c : cases) {
    dir_.writeFile("out/P/b.raw", "earlier");
    server_.addFault(Json::parse(c.faultJson, nullptr));
    // The cap can be lowered only on this object, so ExportPhoto is called directly here instead
    // of through the dispatcher. At 1 MiB the real photo of 200 KiB would still pass.
    PhotoServerAccess server(serverUrl_, kToken);
    server.maxPhotoBytes = kMiB;
    std::uint64_t size = 0;
    std::string error;
    EXPECT_FALSE(ExportPhoto(reference("raw", "b.raw"), server, ExportLimits{{}, cacheRoot()}, target / "P/b.raw",
                             &size, &error))
        << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(test::readFile(target / "P/b.raw"), "earlier") << c.name;
    EXPECT_EQ(filesBelow(target), std::vector<std::string>{"P/b.raw"}) << c.name;
  }
  // Within the cap the photo is whole.
  const Json rows = exportSelected(target, items({item(reference("raw", "b.raw"), "P", "b.raw")}));
  EXPECT_EQ(rows.at(0)["status"].asString(), "success") << rows.dump();
  EXPECT_TRUE(test::readFile(target / "P/b.raw") == raw_);
}

// Every change of the task reaches the order service, in order.
TEST_F(ExportServerTest, TaskSyncsEveryStepToTheOrderService) {
  const fs::path target = dir_.path() / "out";
  Json payload = syncedPayload(
      target, items({item(reference("raw", "b.raw"), "P", "b.raw"), item("zet-photo://raw/p0", "P", "gone.jpg")}));
  payload.set("detailText", Json("备注"));
  const std::string id = startTask(payload);
  const Json task = finishedTask(id);
  const std::string notFound = "读取照片服务端原图失败: HTTP 404";
  // The states of the task in the order they occur. While a photo is handled, targetDir is its
  // product folder; at the start, for the detail file and at the end it is the target itself. The
  // first and the last state name no file.
  const struct {
    std::string status;
    Json fileName;
    std::string message;
    int succeeded, failed;
    std::string targetDir;
  } steps[] = {
      {"running", Json(), "导出中", 0, 0, target.string()},
      {"running", Json("b.raw"), "正在导出：b.raw", 0, 0, (target / "P").string()},
      {"running", Json("b.raw"), "已导出：b.raw", 1, 0, (target / "P").string()},
      {"running", Json("gone.jpg"), "正在导出：gone.jpg", 1, 0, (target / "P").string()},
      {"running", Json("gone.jpg"), notFound, 1, 1, (target / "P").string()},
      {"running", Json("选片详情.txt"), "正在导出：选片详情.txt", 1, 1, target.string()},
      {"running", Json("选片详情.txt"), "选片详情导出完成", 2, 1, target.string()},
      {"partial_success", Json(), "选片详情导出完成", 2, 1, target.string()},
  };
  const std::vector<Json> log = drainedSyncLog(server_);
  // Changes made while a snapshot was on its way go out together as the
  // newest; the end always goes out, last.
  std::size_t next = 0;
  // The log must be a subsequence of the steps: each request is searched for only after the step
  // that the previous one matched. Requests for steps 0, 2 and 7, for example, move next to 1, 3
  // and 8 and pass, while step 2 followed by step 1 finds no match and stops the test.
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Json& request = log[i];
    const Json& body = request["body"];
    EXPECT_EQ(request["path"].asString(), "/api/store/photo/import/tasks/sync") << i;
    EXPECT_EQ(request["tenant"].asString(), "7") << i;
    EXPECT_EQ(request["contentType"].asString(), "application/json") << i;
    EXPECT_EQ(request["authorization"].asString(), "valid") << i;
    EXPECT_EQ(body["externalTaskId"].asString(), id) << i;
    EXPECT_EQ(body["taskType"].asString(), "export") << i;
    EXPECT_EQ(body["orderNo"].asString(), "NO-1") << i;
    EXPECT_EQ(body["totalCount"].asInt(), 3) << i;
    // Each snapshot carries all files, the two photos and the detail, and not just the one that
    // changed.
    EXPECT_EQ(body["files"].size(), 3u) << i;
    const auto step = std::find_if(std::begin(steps) + static_cast<std::ptrdiff_t>(next), std::end(steps), [&](const auto& s) {
      return body["taskStatus"].asString() == s.status && body["fileName"].dump() == s.fileName.dump() &&
             body["message"].asString() == s.message && body["successCount"].asInt() == s.succeeded &&
             body["failCount"].asInt() == s.failed && body["targetDir"].asString() == s.targetDir;
    });
    ASSERT_NE(step, std::end(steps)) << i << " out of order: " << body.dump();
    next = static_cast<std::size_t>(step - std::begin(steps)) + 1;
  }
  // There are eight steps, so next is 8 only if the last request matched the final state.
  EXPECT_EQ(next, std::size(steps)) << "the end went out last";
  // The last snapshot must agree with the record that the application lists, file by file.
  EXPECT_EQ(log.back()["body"]["files"].dump(), task["files"].dump());
  // The raw log text is searched, so the token would be found in whatever field it had been
  // written to.
  EXPECT_EQ(test::readFile(server_.syncLogPath()).find(kToken), std::string::npos);
  EXPECT_EQ(call("list_photo_import_tasks", Json::object()).dump().find(kToken), std::string::npos);
  EXPECT_TRUE(test::readFile(target / "P/b.raw") == raw_);
}

TEST_F(ExportServerTest, ACancelBeforeTheFirstPhotoExportsNothing) {
  const fs::path target = dir_.path() / "out";
  Json payload = syncedPayload(
      target, items({item(reference("raw", "b.raw"), "P", "b.raw"), item(reference("raw", "b.raw"), "Q", "b.raw")}));
  payload.set("detailText", Json("备注"));
  // The cancel is there before the worker's first look.
  std::vector<TaskJob> jobs;
  jobs.push_back(NewExportJob("early", payload, {}));
  // Cancelled by id before Start knows the job, which takes timing out of the test: the worker
  // finds the cancel as soon as it begins.
  runtime_->Cancel("early");
  runtime_->Start(std::move(jobs), "");
  const Json task = finishedTask("early");
  EXPECT_EQ(task["taskStatus"].asString(), "failed");
  EXPECT_EQ(task["message"].asString(), "用户取消导出");
  EXPECT_EQ(task["remark"].asString(), "用户取消导出");
  EXPECT_EQ(task["successCount"].asInt(), 0);
  // The failures are set to the full total of two photos and the detail, although the entries
  // themselves stay "waiting" because none was tried.
  EXPECT_EQ(task["failCount"].asInt(), 3);
  for (const Json& file : task["files"].items()) EXPECT_EQ(file["taskStatus"].asString(), "waiting");
  EXPECT_EQ(drainedSyncLog(server_).back()["body"]["remark"].asString(), "用户取消导出");
  // Not even the target folder is made.
  EXPECT_FALSE(fs::exists(target));
}

// The photo being copied when the cancel comes is finished and counted.
TEST_F(ExportServerTest, ACancelDuringAPhotoLetsThatPhotoFinish) {
  const fs::path target = dir_.path() / "out";
  // 200 KiB at 200 KiB/s takes about a second, long enough for the cancel to arrive during the
  // copy and short enough for the photo to finish in time.
  const std::string id = cancelDuringB(target, 200 * 1024);
  const std::vector<Json> log = drainedSyncLog(server_);
  const Json task = finishedTask(id);
  EXPECT_EQ(task["taskStatus"].asString(), "failed");
  EXPECT_EQ(task["remark"].asString(), "用户取消导出");
  EXPECT_EQ(task["message"].asString(), "已导出：b.raw");
  // The counters run past the total.
  EXPECT_EQ(task["successCount"].asInt(), 1);
  EXPECT_EQ(task["failCount"].asInt(), 2);
  EXPECT_EQ(task["files"].at(0)["taskStatus"].asString(), "success");
  EXPECT_EQ(task["files"].at(1)["taskStatus"].asString(), "waiting");
  EXPECT_EQ(log.back()["body"]["taskStatus"].asString(), "failed");
  // The second photo was never started, so not even an empty file of it exists.
  EXPECT_EQ(filesBelow(target), std::vector<std::string>{"P/b.raw"});
}

// A photo that would not finish within kCancelGrace of the cancel is cut
// off: it fails with the cancel and leaves nothing.
TEST_F(ExportServerTest, ACancelCutsOffAPhotoThatWouldNotFinish) {
  const fs::path target = dir_.path() / "out";
  // 200 KiB at 10 KiB/s: some 20 s.
  const std::string id = cancelDuringB(target, 10 * 1024);
  const Json task = finishedTask(id);
  EXPECT_EQ(task["taskStatus"].asString(), "failed");
  EXPECT_EQ(task["files"].at(0)["taskStatus"].asString(), "failed");
  // The photo that was cut off carries the cancel text as its error and not a network message,
  // while the one after it was never tried.
  EXPECT_EQ(task["files"].at(0)["message"].asString(), "用户取消导出");
  EXPECT_EQ(task["files"].at(1)["taskStatus"].asString(), "waiting");
  EXPECT_FALSE(fs::exists(target / "P" / "b.raw"));
  // Listing a folder that does not exist throws, so its existence is tested first. If it is there,
  // it must hold no file at all, partial copies included.
  EXPECT_TRUE(!fs::exists(target) || filesBelow(target).empty());
}

}  // namespace
}  // namespace lum::mac
