/*
 * Drives the batch mode of lum-host as a child process, a request line in and an answer line out,
 * and checks both the answers and the files left on disk. One fixture supplies the common
 * arguments; the one derived from it also starts a photo server on a freshly made demo tree, so
 * that caching, exporting and a kill in mid-download work on real transfers. Tasks run on after
 * the call that starts them, so the tests wait or poll before they look at results. Closing the
 * child's input is what ends a batch run.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "json.h"
#include "lum_host_child.h"
#include "photo_server_process.h"
#include "program_run.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

class LumHostBatch : public lum::test::LumHostWithCache {
 protected:
  // The arguments for `tail`, with base_ as the base and a session root.
  std::vector<std::string> args(const std::vector<std::string>& tail) const {
    // Options go ahead of the subcommand in `tail`. Base and root are the same folder, so files a
    // test puts under base_ lie within the session root.
    std::vector<std::string> all{"--base-dir", base_.path().string(), "--root", base_.path().string()};
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  }
};

TEST_F(LumHostBatch, AnswersEachLineAtOnceAndEndsWithItsInput) {
  lum::test::LumHostChild host(args({"batch"}));
  EXPECT_EQ(host.ask("get_photo_cache_root_dir"), "\"" + cache_.string() + "\"");
  // Blank lines get no answer; blanks around a line do not count.
  host.write("\n  \r\n");
  EXPECT_EQ(host.ask("  list_photo_import_tasks  \r"), "[]");
  // Only the start of the answer is compared: rfind from position 0 can match nowhere but at index
  // 0, so the message after the code may vary.
  EXPECT_EQ(host.ask("list_directory  {\"path\": \"" + (base_.path() / "none").string() + "\"}").rfind(
                R"({"error":{"code":"HANDLER_ERROR")", 0),
            0u);
  EXPECT_EQ(host.ask("frobnicate {}"), R"({"error":{"code":"METHOD_NOT_FOUND","message":"未注册的宿主方法：frobnicate"}})");
  // With no task in the pool, wait answers an empty list at once or after a number of seconds; a
  // word that is no number is a parameter error and does not end the batch.
  EXPECT_EQ(host.ask("wait"), "[]");
  EXPECT_EQ(host.ask("wait 0.2"), "[]");
  EXPECT_EQ(host.ask("wait soon"), R"({"error":{"code":"INVALID_PARAMS","message":"等待秒数不合法：soon"}})");

  // A task outlives its call; wait blocks until it has ended.
  const lum::Json ids = lum::Json::parse(
      host.ask(R"(start_photo_cache_tasks {"payload":{"orders":[{"orderId":"O1","orderLineId":"L1"}],)"
               R"("serverUrl":"127.0.0.1:1"}})"),
      nullptr);
  ASSERT_EQ(ids.size(), 1u);
  const lum::Json tasks = lum::Json::parse(host.ask("wait 30"), nullptr);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks.at(0)["id"].asString(), ids.at(0).asString());
  EXPECT_EQ(tasks.at(0)["taskStatus"].asString(), "failed");
  EXPECT_EQ(tasks.at(0)["message"].asString().rfind("照片服务端连接失败: ", 0), 0u);

  // The end of input is the normal end of a batch: no further line, then status 0. The input must
  // be closed first, or readLine would sit out its 60 s limit.
  host.closeInput();
  EXPECT_EQ(host.readLine(), std::nullopt);
  EXPECT_EQ(host.wait(), 0);
}

TEST_F(LumHostBatch, CallTakesLargeParametersFromStandardInput) {
  base_.writeFile("a.jpg", "x");
  lum::test::LumHostChild call(args({"call", "list_directory", "-"}));
  // The padding alone is 200 * 1024 = 204800 bytes, more than the 128 KiB Linux allows a single
  // argument, which is why the parameters are given as `-` and sent through the pipe.
  call.write(R"({"path":")" + base_.path().string() + R"(","padding":")" + std::string(200 * 1024, 'x') + "\"}");
  call.closeInput();
  const std::string answer = call.readLine().value_or("");
  EXPECT_NE(answer.find("\"a.jpg\""), std::string::npos) << answer;
  EXPECT_EQ(call.wait(), 0);

  // A surplus word after batch is a usage error: no answer line, just exit status 2.
  lum::test::LumHostChild extra(args({"batch", "x"}));
  EXPECT_EQ(extra.readLine(), std::nullopt);
  EXPECT_EQ(extra.wait(), 2);
}

// lum-host batch against lum-photo-server serving its demo tree.
class LumHostBatchServer : public LumHostBatch {
 protected:
  // photos_ is declared before server_, so the folder exists when DemoServer fills it and is
  // removed only after the server has been destroyed. Swapping the two members would break both.
  LumHostBatchServer() : server_(DemoServer(photos_)) {}

  static lum::test::PhotoServerProcess::Options DemoServer(const lum::test::TempDir& photos) {
    const lum::test::ProgramOutcome demo =
        lum::test::runProgram(LUM_PHOTO_SERVER_BINARY, {"--make-demo", photos.path().string()});
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT; a
    // failed demo run is reported and the fixture carries on.
    EXPECT_EQ(demo.status, 0) << demo.err;
    lum::test::PhotoServerProcess::Options options;
    options.photos = photos.path();
    return options;
  }

  // start_photo_cache_tasks for the demo line DEMO-1001/L2 (two JPEGs, one
  // DNG), with the payload members `extra` (",..." or "") added.
  std::string startLine(const std::string& extra = "") const {
    return R"(start_photo_cache_tasks {"payload":{"tenantId":"7","serverUrl":")" + server_.baseUrl() +
           R"(","apiBase":")" + server_.baseUrl() +
           R"(/api","accessToken":"a","orders":[{"orderId":"DEMO-1001","orderLineId":"L2"}])" + extra + "}}";
  }

  // Tenant, then order, line and round joined by underscores. The requests name no round, and the
  // directory ends in 1.
  fs::path orderDir() const { return cache_ / "7" / "DEMO-1001_L2_1"; }

  // Every file below the order directory with its bytes.
  std::map<std::string, std::string> cachedFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(orderDir())) {
      if (!entry.is_regular_file()) continue;
      // Keys are relative paths, so two maps are equal exactly when the same files hold the same
      // bytes; a leftover partial file would appear as an extra key.
      files[entry.path().lexically_relative(orderDir()).string()] = lum::test::readFile(entry.path());
    }
    return files;
  }

  lum::test::TempDir photos_;
  lum::test::PhotoServerProcess server_;
};

TEST_F(LumHostBatchServer, CachesAnOrderLineEndToEnd) {
  lum::test::LumHostChild host(args({"batch"}));
  // A successful start answers an array of id strings, beginning with a bracket and a quote; an
  // error object would begin with a brace.
  EXPECT_EQ(host.ask(startLine()).rfind("[\"", 0), 0u);
  const lum::Json tasks = lum::Json::parse(host.ask("wait"), nullptr);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks.at(0)["taskStatus"].asString(), "success") << tasks.dump();
  // Counts photos, not downloads: two JPEGs and one DNG give 3, although a thumbnail and a preview
  // are stored for each.
  EXPECT_EQ(tasks.at(0)["successCount"].asInt(), 3);

  const std::string line = R"("tenantId":"7","orderId":"DEMO-1001","orderLineId":"L2")";
  EXPECT_NE(host.ask(R"(check_local_cache_status {"payload":{"tenantId":"7",)"
                     R"("orders":[{"orderId":"DEMO-1001","orderLineId":"L2"}]}})")
                .find(R"("hasCache":true)"),
            std::string::npos);
  EXPECT_NE(host.ask(R"(get_photo_cache_status {"payload":{)" + line + R"(,"serverUrl":")" + server_.baseUrl() + "\"}}")
                .find(R"({"status":"success","totalCount":3,"cachedCount":3,)"),
            std::string::npos);
  const lum::Json index =
      lum::Json::parse(lum::test::readFile(orderDir() / "cache-index.json"), nullptr);
  // The photo at index 2 is the DNG, as the path checked below confirms; its cached preview keeps
  // the .dng name.
  const std::string rawPhoto = index["photos"].at(2)["photoId"].asString();
  const std::string path = lum::Json::parse(host.ask(R"(read_photo_cache_image_path {"payload":{)" + line +
                                                      R"(,"photoId":")" + rawPhoto + R"(","kind":"preview"}})"),
                                             nullptr)
                               .asString();
  EXPECT_EQ(path, (orderDir() / "preview" / "IMG_0006.dng").string());
  EXPECT_GT(fs::file_size(path), 0u);
  // The task's last snapshot and one per file follow its end, sent before
  // the host lets the process go.
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);
  const std::vector<lum::Json> log = server_.syncLog();
  // One snapshot and three per-file entries make at least 4, so size() - 4 is the snapshot and
  // back() a per-file entry, which carries no files member.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[log.size() - 4]["body"]["taskStatus"].asString(), "success");
  EXPECT_FALSE(log.back()["body"].has("files"));
}

// The whole job: cache a line, export two of its photos (one from the
// server, one from the cache) at once and as a task, then clear the task.
TEST_F(LumHostBatchServer, ExportsASelectionAtOnceAndAsATask) {
  lum::test::LumHostChild host(args({"batch"}));
  host.ask(startLine());
  host.ask("wait");
  const lum::Json photos = lum::Json::parse(lum::test::readFile(orderDir() / "cache-index.json"), nullptr)["photos"];
  ASSERT_EQ(photos.size(), 3u);
  const std::string rawId = photos.at(2)["photoId"].asString();
  const std::string cachedPreview = photos.at(0)["localPreviewPath"].asString();
  const std::string items = R"("items":[{"source_path":"zet-photo://raw/)" + rawId +
                            R"(","product_name":"精修","file_name":"IMG_0006.dng"},{"source_path":")" +
                            cachedPreview + R"(","product_name":"","file_name":"a.jpg"}])";
  const std::string server = R"("photoServerUrl":")" + server_.baseUrl() + R"(","photoServerToken":"a")";
  const fs::path now = base_.path() / "now";
  const lum::Json rows = lum::Json::parse(
      host.ask(R"(export_selected_photos {"targetDir":")" + now.string() + R"(",)" + items + "," + server +
               R"(,"detailText":"2 张"})"),
      nullptr);
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  EXPECT_EQ(rows.at(0)["status"].asString(), "success") << rows.dump();
  EXPECT_EQ(rows.at(1)["status"].asString(), "success") << rows.dump();
  // Compared with the file in the server's own tree, so a preview delivered in place of the raw
  // photo would fail.
  EXPECT_EQ(lum::test::readFile(now / "精修" / "IMG_0006.dng"),
            lum::test::readFile(photos_.path() / "DEMO-1001" / "L2" / "IMG_0006.dng"));
  EXPECT_EQ(lum::test::readFile(now / "默认商品" / "a.jpg"), lum::test::readFile(cachedPreview));
  EXPECT_EQ(lum::test::readFile(now / "选片详情.txt"), "2 张");

  // A second target folder, so that files from the direct export cannot pass for the task's. The
  // server address and token now travel inside copyOptions.
  const fs::path later = base_.path() / "later";
  const std::string taskId = lum::Json::parse(host.ask(R"(start_photo_export_tasks {"payload":{"orderId":"DEMO-1001",)"
                                                       R"("orderLineId":"L2","targetDir":")" +
                                                       later.string() + R"(",)" + items + R"(,"copyOptions":{)" +
                                                       server + R"(},"detailText":"2 张"}})"),
                                              nullptr)
                                 .at(0)
                                 .asString();
  const lum::Json tasks = lum::Json::parse(host.ask("wait"), nullptr);
  // The cache task from the beginning is still listed: an ended task stays until it is cleared.
  ASSERT_EQ(tasks.size(), 2u) << tasks.dump();
  // Newest first.
  const lum::Json& task = tasks.at(0);
  EXPECT_EQ(task["id"].asString(), taskId);
  EXPECT_EQ(task["taskStatus"].asString(), "success") << task.dump();
  // The same items and detail text count as 3 here, against 2 rows from the direct export.
  EXPECT_EQ(task["successCount"].asInt(), 3);
  EXPECT_EQ(lum::test::readFile(later / "精修" / "IMG_0006.dng"), lum::test::readFile(now / "精修" / "IMG_0006.dng"));
  EXPECT_EQ(lum::test::readFile(later / "选片详情.txt"), "2 张");
  // Both tasks were given the token a. The search includes the quotes, so names such as a.jpg do
  // not match.
  EXPECT_EQ(task.dump().find("\"a\""), std::string::npos) << "the token stays out of the record";

  // Clearing by id removes just the export task and leaves the cache task, hence 1.
  EXPECT_EQ(host.ask(R"(clear_photo_import_task {"taskId":")" + taskId + "\"}"), "null");
  EXPECT_EQ(lum::Json::parse(host.ask("list_photo_import_tasks"), nullptr).size(), 1u);
}

// Killed with the thumbnails half done and no preview started.
TEST_F(LumHostBatchServer, AKillMidDownloadLeavesNoPartialFileAndTheEarlierIndex) {
  {
    // The inner scope ends this host before the files are recorded: its destructor closes the
    // input and waits for the process, so nothing is still writing.
    lum::test::LumHostChild host(args({"batch"}));
    host.ask(startLine());
    host.ask("wait");
  }
  const std::map<std::string, std::string> before = cachedFiles();
  ASSERT_EQ(before.size(), 8u) << "three previews, three thumbnails, the index, the signals";

  const lum::Json index = lum::Json::parse(before.at("cache-index.json"), nullptr);
  // At 200 bytes a second the second photo's thumbnail has received about 300 bytes after the 1500
  // ms pause below, which leaves it caught in the middle.
  server_.addFault(lum::Json::parse(R"({"match":"/api/photos/)" + index["photos"].at(1)["photoId"].asString() +
                                        R"(/thumb","bytesPerSecond":200})",
                                    nullptr));
  lum::test::LumHostChild host(args({"batch"}));
  // One download at a time keeps the order fixed: while the second file is held up, none after it
  // can start. The line is already cached, yet starting it again fetches its files anew.
  EXPECT_EQ(host.ask(startLine(R"(,"parallelDownloads":1)")).rfind("[\"", 0), 0u);
  bool downloading = false;
  // Up to 3000 polls with 10 ms between them give the download at least 30 s to begin.
  for (int polls = 0; polls < 3000 && !downloading; ++polls) {
    const lum::Json tasks = lum::Json::parse(host.ask("list_photo_import_tasks"), nullptr);
    downloading = tasks.at(0)["files"].at(1)["taskStatus"].asString() == "running";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(downloading);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // part of the body is in
  // SIGKILL cannot be handled, so no cleanup runs in the host and a partial file in the order
  // directory would still be there to find.
  host.kill(SIGKILL);
  EXPECT_EQ(host.wait(), -1);
  EXPECT_EQ(cachedFiles(), before) << "every file whole and as before, nothing else";
}

}  // namespace
