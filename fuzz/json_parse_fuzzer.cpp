// Whatever parses must come back from its own text: dump with the bytes kept,
// parse again and find the same structure. Numbers are written with ten
// significant digits (non-finite ones as 0), so they agree to that precision,
// and the text settles after one more round. The default dump repairs what is
// not UTF-8: it must still parse, be valid UTF-8 throughout, and equal the
// byte-keeping dump whenever there was nothing to repair.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json.h"
#include "utf8.h"

namespace {

bool numbersAgree(double original, double reparsed) {
  const double written = std::isfinite(original) ? original : 0;
  return std::fabs(written - reparsed) <= 5e-10 * std::fabs(written);
}

bool sameShape(const lum::Json& a, const lum::Json& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case lum::Json::Kind::Null: return true;
    case lum::Json::Kind::Bool: return a.asBool() == b.asBool();
    case lum::Json::Kind::Number: return numbersAgree(a.asDouble(), b.asDouble());
    case lum::Json::Kind::String: return a.stringValue() == b.stringValue();
    case lum::Json::Kind::Array:
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameShape(a.at(i), b.at(i))) return false;
      }
      return true;
    case lum::Json::Kind::Object:
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& [keyA, valueA] = a.members()[i];
        const auto& [keyB, valueB] = b.members()[i];
        if (keyA != keyB || !sameShape(valueA, valueB)) return false;
      }
      return true;
  }
  return false;
}

lum::Json reparse(const std::string& text) {
  std::string error;
  lum::Json value = lum::Json::parse(text, &error);
  if (!error.empty()) std::abort();
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const lum::Json value = lum::Json::parse(text, &error);
  if (!error.empty()) {
    if (!value.isNull()) std::abort();
    return 0;
  }
  constexpr auto keep = lum::InvalidUtf8::Keep;
  const std::string kept = value.dump(0, keep);
  const lum::Json fromCompact = reparse(kept);
  const lum::Json fromPretty = reparse(value.dump(2, keep));
  if (!sameShape(value, fromCompact) || !sameShape(value, fromPretty)) std::abort();
  const std::string settled = fromCompact.dump(0, keep);
  if (reparse(settled).dump(0, keep) != settled) std::abort();

  const std::string repaired = value.dump(0);
  reparse(repaired);
  if (!lum::isValidUtf8(repaired)) std::abort();
  if (lum::isValidUtf8(kept) && repaired != kept) std::abort();
  return 0;
}
