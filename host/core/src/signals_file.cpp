/*
 * Turns per-photo signals into a JSON document and back. Writing goes through signalsFileText,
 * which serialises each entry and groups the bursts from the same signals; writeSignalsFile then
 * puts that text in place on disk. Reading takes the photos only: the soft and exposure hints and
 * the groups are derived values and are not read back. Both hashes travel as hexadecimal text, so
 * hashText and hashFromText must stay a matching pair.
 */
#include "signals_file.h"

#include <cstdio>
#include <cstdlib>

#include "burst_groups.h"
#include "failure.h"
#include "json.h"
#include "regular_file.h"
#include "replacing_file.h"

namespace lum {
namespace {

constexpr char kFileName[] = "signals.json";

std::string hashText(std::uint64_t hash) {
  // Sixteen digits and the terminating NUL; a hash of 10 becomes "000000000000000a".
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::uint64_t hashFromText(const std::string& text) {
  // Text of any other length gives 0, and so does text where strtoull stops before the end, so
  // callers cannot tell a malformed hash from a stored zero.
  if (text.size() != 16) return 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 16);
  return end == text.c_str() + 16 ? value : 0;
}

Json entryJson(const SignalsEntry& entry) {
  const PhotoSignals& s = entry.signals;
  Json photo = Json::object();
  photo.set("photoId", Json(entry.photoId));
  photo.set("sharpness", Json(s.sharpness));
  photo.set("sharpnessBest", Json(s.sharpnessBest));
  photo.set("edgeSteepness", Json(s.edgeSteepness));
  photo.set("highlights", Json(s.highlights));
  photo.set("shadows", Json(s.shadows));
  photo.set("meanLuma", Json(s.meanLuma));
  photo.set("dhash", Json(hashText(s.dhash)));
  photo.set("dhashMask", Json(hashText(s.dhashMask)));
  photo.set("captureTime", s.captureTime.empty() ? Json() : Json(s.captureTime));
  photo.set("soft", Json(looksSoft(s)));
  photo.set("exposure", Json(exposureProblem(s)));
  return photo;
}

}  // namespace

std::filesystem::path signalsFilePath(const std::filesystem::path& orderDir) { return orderDir / kFileName; }

std::string signalsFileText(const std::vector<SignalsEntry>& entries) {
  Json photos = Json::array();
  std::vector<PhotoSignals> signals;
  signals.reserve(entries.size());
  for (const SignalsEntry& entry : entries) {
    photos.push(entryJson(entry));
    // Pushed once per entry so that signals[i] belongs to entries[i]: the group members below are
    // used as indices into entries.
    signals.push_back(entry.signals);
  }
  Json groups = Json::array();
  for (const PhotoGroup& group : groupBursts(signals)) {
    Json ids = Json::array();
    for (std::size_t member : group.members) ids.push(Json(entries[member].photoId));
    Json element = Json::object();
    element.set("kind", Json(photoGroupKindText(group.kind)));
    element.set("photoIds", std::move(ids));
    groups.push(std::move(element));
  }
  Json root = Json::object();
  root.set("version", Json(1));
  root.set("photos", std::move(photos));
  root.set("groups", std::move(groups));
  return root.dump();
}

bool writeSignalsFile(const std::filesystem::path& orderDir, const std::vector<SignalsEntry>& entries,
                      std::string* error) {
  const std::filesystem::path file = signalsFilePath(orderDir);
  if (!replaceFileContents(file, signalsFileText(entries))) return fail(error, "写入照片质量信息失败：" + file.string());
  return true;
}

std::map<std::string, PhotoSignals> readSignalsFile(const std::filesystem::path& orderDir) {
  std::map<std::string, PhotoSignals> signals;
  std::string text;
  if (!readRegularFile(signalsFilePath(orderDir), &text, nullptr)) return signals;
  const Json root = Json::parse(text, nullptr);
  for (const Json& photo : root["photos"].items()) {
    const std::string& id = photo["photoId"].stringValue();
    if (id.empty()) continue;
    // A photo id met twice shares one map element, so the later occurrence overwrites the fields
    // set here.
    PhotoSignals& s = signals[id];
    s.sharpness = photo["sharpness"].asDouble();
    s.sharpnessBest = photo["sharpnessBest"].asDouble();
    s.edgeSteepness = photo["edgeSteepness"].asDouble();
    s.highlights = photo["highlights"].asDouble();
    s.shadows = photo["shadows"].asDouble();
    s.meanLuma = photo["meanLuma"].asDouble();
    s.dhash = hashFromText(photo["dhash"].stringValue());
    // Checked for presence because hashFromText turns anything but 16 characters into 0; without
    // the key the element keeps the mask it already has.
    if (photo.has("dhashMask")) s.dhashMask = hashFromText(photo["dhashMask"].stringValue());
    s.captureTime = photo["captureTime"].stringValue();
  }
  return signals;
}

}  // namespace lum
