// JSON parse and compact dump against RapidJSON and nlohmann::json on the
// same texts: a ~1 MB task list and a small parameters object.
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "json.h"
#include "ratio_reporter.h"

namespace {

// Files 0 and 7 of the eight in a task get the failed status and an error text, the other six a
// default-constructed Json. The Chinese text puts multi-byte UTF-8 into the strings being parsed
// and dumped.
lum::Json taskFile(int task, int file) {
  lum::Json row = lum::Json::object();
  row.set("name", "客片_" + std::to_string(task) + "_" + std::to_string(file) + ".jpg");
  row.set("targetPath", "/Volumes/照片/订单" + std::to_string(task) + "/精修/" + std::to_string(file) + ".jpg");
  row.set("size", 5242880 + file * 1031);
  row.set("status", file % 7 == 0 ? "failed" : "success");
  row.set("error", file % 7 == 0 ? lum::Json("磁盘空间不足：剩余 120 MB") : lum::Json());
  return row;
}

lum::Json task(int id) {
  lum::Json row = lum::Json::object();
  row.set("id", std::to_string(id));
  row.set("type", id % 2 ? "cache" : "export");
  row.set("status", "running");
  row.set("message", "正在下载第 " + std::to_string(id % 120) + "/120 张照片");
  // Runs from 0.005 to 0.995, so each task carries a fractional number; id 1 gives 0.015.
  row.set("progress", (id % 100) / 100.0 + 0.005);
  row.set("total", 120);
  row.set("done", id % 120);
  // Adding 100 keeps the suffix at three digits, 100 to 999, so the string has 13 characters for
  // every id.
  row.set("createdAt", "1734300000" + std::to_string(100 + id % 900));
  row.set("tenantId", "studio-" + std::to_string(id % 9));
  row.set("tags", lum::Json(lum::Json::Array{lum::Json("精修"), lum::Json(id), lum::Json(true)}));
  lum::Json files = lum::Json::array();
  for (int file = 0; file < 8; ++file) files.push(taskFile(id, file));
  row.set("files", std::move(files));
  return row;
}

// Adds tasks until their compact dump reaches 1 MiB. The size is measured only at every 50th task,
// because dumping the growing array after each one would cost quadratic time; the list therefore
// ends on a multiple of 50 and may overshoot a little.
std::string makeTaskList() {
  lum::Json tasks = lum::Json::array();
  std::string text;
  for (int id = 1; text.size() < 1024 * 1024; ++id) {
    tasks.push(task(id));
    if (id % 50 == 0) text = tasks.dump(0);
  }
  lum::Json root = lum::Json::object();
  root.set("tasks", std::move(tasks));
  return root.dump(0);
}

// Built on first use and kept until exit, so the reference stays valid and all three libraries
// work on the same bytes.
const std::string& taskListText() {
  static const std::string text = makeTaskList();
  return text;
}

const std::string& paramsText() {
  static const std::string text = R"({"path":"/Users/studio/Pictures/2024-05 婚纱/IMG_0001.CR3","maxEdge":512})";
  return text;
}

const std::string& textFor(int which) { return which == 0 ? taskListText() : paramsText(); }

// Throughput counts the bytes of the source text, for dumps as well, so the libraries share one
// yardstick even if their output lengths differ.
void setBytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The text is fetched before the loop, which keeps the costly first build of the task list out of
// the timing.
void LumParse(benchmark::State& state) {
  const std::string& text = textFor(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(lum::Json::parse(text, nullptr));
  setBytes(state, text);
}

void RapidParse(benchmark::State& state) {
  const std::string& text = textFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A fresh document in each iteration makes RapidJSON pay for allocating and releasing its
    // memory every time, rather than reusing a warm pool.
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(document);
  }
  setBytes(state, text);
}

void NlohmannParse(benchmark::State& state) {
  const std::string& text = textFor(static_cast<int>(state.range(0)));
  // ordered_json keeps object keys in insertion order, where the default nlohmann type sorts them.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
  setBytes(state, text);
}

void LumDump(benchmark::State& state) {
  const std::string& text = textFor(static_cast<int>(state.range(0)));
  // Parsed once outside the loop, so only the dump is timed.
  const lum::Json value = lum::Json::parse(text, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(value.dump(0));
  setBytes(state, text);
}

void RapidDump(benchmark::State& state) {
  const std::string& text = textFor(static_cast<int>(state.range(0)));
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    // The copy into a std::string is deliberate work: the other two dumps also end in a string, so
    // RapidJSON must deliver one too.
    benchmark::DoNotOptimize(std::string(buffer.GetString(), buffer.GetSize()));
  }
  setBytes(state, text);
}

void NlohmannDump(benchmark::State& state) {
  const std::string& text = textFor(static_cast<int>(state.range(0)));
  const auto value = nlohmann::ordered_json::parse(text);
  // Without an argument dump writes compact text with no line breaks, which matches the other two
  // writers.
  for (auto _ : state) benchmark::DoNotOptimize(value.dump());
  setBytes(state, text);
}

// Argument 0: the task list; 1: the parameters object.
BENCHMARK(LumParse)->Arg(0)->Arg(1);
BENCHMARK(RapidParse)->Arg(0)->Arg(1);
BENCHMARK(NlohmannParse)->Arg(0)->Arg(1);
BENCHMARK(LumDump)->Arg(0)->Arg(1);
BENCHMARK(RapidDump)->Arg(0)->Arg(1);
BENCHMARK(NlohmannDump)->Arg(0)->Arg(1);

}  // namespace

// Makes eight pairs, from two operations, two arguments and two rival libraries, such as
// LumParse/0 with RapidParse/0. The names are assembled from text and must equal the registered
// ones, function name plus argument, so renaming a benchmark function means changing this too.
int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* op : {"Parse", "Dump"}) {
    for (const char* arg : {"/0", "/1"}) {
      const std::string ours = std::string("Lum") + op + arg;
      pairs.emplace_back(ours, std::string("Rapid") + op + arg);
      pairs.emplace_back(ours, std::string("Nlohmann") + op + arg);
    }
  }
  return lum::bench::runWithRatios(argc, argv, std::move(pairs));
}
