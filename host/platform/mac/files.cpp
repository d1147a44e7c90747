/*
 * Answers page commands about files by passing the request's path to a file system helper and
 * wrapping the result in Json. Helpers such as ListDirectory and ReadFileBase64 report failure by
 * return value, and the handler turns that into a std::runtime_error whose text names the path.
 * Handlers that read or delete ask the shared SessionRoots before they touch the disk.
 */
#include "files.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "command_dispatcher.h"
#include "common/file_base64.h"
#include "common/handler_params.h"
#include "common/opener.h"
#include "files/directory_listing.h"
#include "json.h"
#include "local_file_url.h"
#include "session_roots.h"
#include "utf8.h"

namespace lum::mac {
namespace {

namespace fs = std::filesystem;

// Members built in place: a listing has thousands of entries.
Json EntryJson(DirectoryEntry& entry) {
  Json::Object members;
  members.reserve(4);
  members.emplace_back("name", Json(std::move(entry.name)));
  members.emplace_back("path", Json(std::move(entry.path)));
  members.emplace_back("is_dir", Json(entry.isDirectory));
  // An empty file answers 0, while a directory or an entry whose stat failed answers an empty
  // Json, so the page can tell them apart.
  members.emplace_back("size", entry.hasSize ? Json(entry.size) : Json());
  return Json(std::move(members));
}

Json ListDirectoryHandler(const Json& params) {
  const std::string& path = RequirePath(params);
  std::vector<DirectoryEntry> entries;
  std::string error;
  if (!ListDirectory(path, &entries, &error)) {
    throw std::runtime_error("无法访问目录 '" + path + "'：" + error);
  }
  Json::Array answer;
  answer.reserve(entries.size());
  // Moves the strings out of entries, which is not used again; the order set by ListDirectory is
  // kept.
  for (DirectoryEntry& entry : entries) answer.push_back(EntryJson(entry));
  return Json(std::move(answer));
}

// Only a failed size query carries the system's text. Read leaves the switch for the shared last
// return, which also covers a value outside the enumerators.
std::string ReadFailureMessage(const std::string& path, const FileReadFailure& failure) {
  switch (failure.step) {
    case FileReadFailure::Step::Size: return "无法读取文件 '" + path + "'：" + failure.code.message();
    case FileReadFailure::Step::Open: return "无法打开文件 '" + path + "'";
    case FileReadFailure::Step::Read: break;
  }
  return "读取文件 '" + path + "' 失败";
}

Json ReadFileBase64Handler(const Json& params, const SessionRoots& roots) {
  const std::string& path = RequirePath(params);
  if (!roots.Allows(path)) throw std::runtime_error("拒绝读取白名单外的文件：" + path);
  std::string base64;
  FileReadFailure failure;
  if (!ReadFileBase64(path, &base64, &failure)) throw std::runtime_error(ReadFailureMessage(path, failure));
  return Json(std::move(base64));
}

Json OpenDirectory(const Json& params) {
  const std::string& path = RequirePath(params);
  if (!isValidUtf8(path)) throw std::runtime_error("路径不是合法 UTF-8：" + path);
  std::string error;
  if (!OpenInFileManager(path, &error)) {
    // The opener may fail without a message, so a fixed text stands in.
    throw std::runtime_error("打开目录失败 '" + path + "'：" + (error.empty() ? "未知错误" : error));
  }
  return Json();
}

// Deletes one allowed path: nothing there (a dangling link included) is not an
// error; a failed removal answers its message.
std::string DeleteOne(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) return {};
  // For a link to an existing file, status looks at the target but remove deletes the link itself.
  // A false answer without an error means the file vanished in between, which counts as deleted.
  if (!fs::remove(path, error) && error) return "删除文件 '" + path + "' 失败：" + error.message();
  return {};
}

// A failed removal does not stop the loop, but a refused path does at once, with earlier paths
// already deleted. If the first and third of three removals fail, the second file is still gone
// and the third's message is thrown.
Json DeletePhotoFiles(const Json& params, const SessionRoots& roots) {
  std::string lastFailure;
  for (const Json& element : params["paths"].items()) {
    const std::string& path = element.stringValue();
    if (path.empty()) continue;
    if (!roots.Allows(path)) throw std::runtime_error("拒绝删除白名单外的文件：" + path);
    if (std::string failure = DeleteOne(path); !failure.empty()) lastFailure = std::move(failure);
  }
  if (!lastFailure.empty()) throw std::runtime_error(lastFailure);
  return Json();
}

}  // namespace

void RegisterFiles(CommandDispatcher& dispatcher, SessionRoots& roots) {
  dispatcher.Register("list_directory", ListDirectoryHandler);
  // Captured by reference, so each call asks the roots as they are at that moment.
  dispatcher.Register("read_file_base64", [&roots](const Json& params) { return ReadFileBase64Handler(params, roots); });
  dispatcher.Register("convert_file_src", [](const Json& params) { return Json(localFileUrl(RequirePath(params))); });
  dispatcher.Register("open_directory", OpenDirectory);
  dispatcher.Register("delete_photo_files", [&roots](const Json& params) { return DeletePhotoFiles(params, roots); });
}

}  // namespace lum::mac
