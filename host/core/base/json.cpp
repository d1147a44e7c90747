/*
 * Manages the payload of a JSON value and gives access to it by kind, index and key. kind_ says
 * which union member is alive, so payloads are constructed in place, destroyed by hand and kept in
 * step with it. Lookups answer references into the value's storage, or to the shared constants
 * below when nothing matches, so they can be chained without checks in between. Text goes through
 * parseJson and writeJson, which do the actual parsing and writing.
 */
#include "json.h"

#include <algorithm>
#include <new>

#include "json_parser.h"
#include "json_writer.h"
#include "saturating.h"

namespace lum {

const Json kNull;

namespace {

const Json::Array kEmptyArray;
const Json::Object kEmptyObject;

}  // namespace

Json::Json(const Json& other) { copyFrom(other); }

Json& Json::operator=(const Json& other) {
  // Through a copy: `other` may live inside this value.
  return *this = Json(other);
}

Json& Json::operator=(Json&& other) noexcept {
  if (this == &other) return *this;
  if (kind_ != Kind::Array && kind_ != Kind::Object) {
    // Nothing of `other` can live inside a scalar, so it can go first.
    destroy();
    moveFrom(std::move(other));
    return *this;
  }
  // `other` may be an element of this very container, so its payload is taken out first;
  // destroying first could free it before it is read.
  Json taken(std::move(other));
  destroy();
  moveFrom(std::move(taken));
  return *this;
}

void Json::destroyPayload() noexcept {
  switch (kind_) {
    case Kind::String: string_.~basic_string(); break;
    case Kind::Array: array_.~shared_ptr(); break;
    case Kind::Object: object_.~shared_ptr(); break;
    default: break;
  }
}

void Json::copyFrom(const Json& other) {
  switch (other.kind_) {
    case Kind::Null: break;
    case Kind::Bool: bool_ = other.bool_; break;
    case Kind::Number: number_ = other.number_; break;
    case Kind::String: new (&string_) std::string(other.string_); break;
    case Kind::Array: new (&array_) std::shared_ptr<Array>(other.array_); break;
    case Kind::Object: new (&object_) std::shared_ptr<Object>(other.object_); break;
  }
  kind_ = other.kind_;
}

// The source keeps its kind with a moved-from payload, so an array or object is left holding a
// null pointer.
void Json::movePayloadFrom(Json&& other) noexcept {
  switch (other.kind_) {
    case Kind::String: new (&string_) std::string(std::move(other.string_)); break;
    case Kind::Array: new (&array_) std::shared_ptr<Array>(std::move(other.array_)); break;
    case Kind::Object: new (&object_) std::shared_ptr<Object>(std::move(other.object_)); break;
    default: break;
  }
}

Json::Json(Array elements)
    : kind_(Kind::Array), array_(std::make_shared<Array>(std::move(elements))) {}

Json::Json(Object members)
    : kind_(Kind::Object), object_(std::make_shared<Object>(std::move(members))) {}

Json Json::object() { return Json(Object{}); }

Json Json::array() { return Json(Array{}); }

std::string Json::asString(std::string_view fallback) const {
  return isString() ? string_ : std::string(fallback);
}

const std::string& Json::stringValue() const {
  static const std::string kEmpty;
  return isString() ? string_ : kEmpty;
}

long long Json::asInt64(long long fallback) const {
  // Drops the fraction: 2.9 reads as 2 and -2.9 as -2.
  return isNumber() ? truncateSaturated<long long>(number_) : fallback;
}

int Json::asInt(int fallback) const {
  return isNumber() ? truncateSaturated<int>(number_) : fallback;
}

double Json::asDouble(double fallback) const { return isNumber() ? number_ : fallback; }

bool Json::asBool(bool fallback) const { return isBool() ? bool_ : fallback; }

std::size_t Json::size() const {
  if (isArray()) return items().size();
  if (isObject()) return members().size();
  return 0;
}

const Json& Json::at(std::size_t index) const {
  const Array& elements = items();
  return index < elements.size() ? elements[index] : kNull;
}

const Json& Json::operator[](std::string_view key) const {
  for (const Member& member : members()) {
    if (member.first == key) return member.second;
  }
  return kNull;
}

// Tells a member holding null from a missing one, which operator[] answers alike.
bool Json::has(std::string_view key) const {
  const Object& all = members();
  return std::any_of(all.begin(), all.end(), [key](const Member& m) { return m.first == key; });
}

const Json& Json::path(std::string_view dottedPath) const {
  const Json* current = this;
  while (true) {
    // For "a.b" the first step looks up "a" and leaves "b"; the second finds no dot, so substr
    // takes the whole rest. A key that itself contains a dot cannot be reached this way.
    std::size_t dot = dottedPath.find('.');
    current = &(*current)[dottedPath.substr(0, dot)];
    if (current->isNull() || dot == std::string_view::npos) return *current;
    dottedPath.remove_prefix(dot + 1);
  }
}

const Json::Array& Json::items() const {
  // The pointer is null after a move, and the value then reads as empty.
  return isArray() && array_ ? *array_ : kEmptyArray;
}

const Json::Object& Json::members() const {
  return isObject() && object_ ? *object_ : kEmptyObject;
}

void Json::push(Json value) {
  // A moved-from array also gets new storage here, since its pointer is null.
  if (!isArray() || !array_) *this = array();
  array_->push_back(std::move(value));
}

void Json::set(std::string key, Json value) {
  if (!isObject() || !object_) *this = object();
  // Comparing with the members already there keeps keys unique; the cost of a call grows with
  // their number.
  for (Member& member : *object_) {
    if (member.first == key) {
      member.second = std::move(value);
      return;
    }
  }
  object_->emplace_back(std::move(key), std::move(value));
}

Json Json::parse(std::string_view text, std::string* error) {
  return parseJson(text, error);
}

std::string Json::dump(int indent, InvalidUtf8 invalid) const {
  std::string out;
  // Reserving from the estimate spares regrowth while writing; small values still get 1024 bytes.
  out.reserve(std::max<std::size_t>(1024, estimateJsonSize(*this, indent, 0)));
  dumpTo(out, indent, 0, invalid);
  return out;
}

void Json::dumpTo(std::string& out, int indent, int depth, InvalidUtf8 invalid) const {
  writeJson(*this, out, indent, depth, invalid);
}

}  // namespace lum
