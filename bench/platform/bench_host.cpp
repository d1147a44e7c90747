/*
 * Wraps the C host interface for benchmarks, which have no use for a failed call: an error ends
 * the program with a message. Call and Answer both go through checkedCall, which passes the reply
 * to exitOnErrorAnswer before anyone uses it, and then free the C string themselves.
 */
#include "bench_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lum_host.h"

namespace lum::bench {

BenchHost::BenchHost(const std::filesystem::path& baseDir, const std::filesystem::path& root)
    : host_(lum_host_create(baseDir.c_str(), nullptr, nullptr)) {
  lum_mac_register_platform_handlers(host_);
  lum_session_roots_add(host_, root.c_str());
}

BenchHost::~BenchHost() { lum_host_destroy(host_); }

namespace {

// The answer of a call that must not fail; the caller frees it.
char* checkedCall(lum_host* host, const char* method, const std::string& params) {
  char* answer = lum_host_call(host, method, params.c_str());
  // A null answer is turned into an error object, so it takes the same exit path.
  exitOnErrorAnswer(method, answer ? answer : R"({"error":"no answer"})");
  return answer;
}

}  // namespace

void BenchHost::Call(const char* method, const std::string& params) const {
  lum_host_free(checkedCall(host_, method, params));
}

std::string BenchHost::Answer(const char* method, const std::string& params) const {
  char* answer = checkedCall(host_, method, params);
  // Copied before the C string is freed.
  std::string text(answer);
  lum_host_free(answer);
  return text;
}

void exitOnErrorAnswer(const char* method, const char* answer) {
  // Compares the first 8 characters, so only an object that starts with the error key, without
  // spaces, counts as a failure.
  if (std::strncmp(answer, "{\"error\"", 8) != 0) return;
  std::fprintf(stderr, "bench: %s failed: %s\n", method, answer);
  std::exit(1);
}

std::string pathParams(const std::filesystem::path& path) { return R"({"path":")" + path.string() + R"("})"; }

std::filesystem::path makeScratchDir(const char* name) {
  std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("bench: mkdtemp");
    std::exit(1);
  }
  return pattern;
}

}  // namespace lum::bench
