#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lum {

// How the writer treats string bytes that are not well-formed UTF-8.
enum class InvalidUtf8 : std::uint8_t {
  // Each such byte becomes U+FFFD, so that the text is valid JSON for every
  // reader: answers, and whatever leaves the process.
  Replace,
  // Copied as they are: only for our own files, whose paths (named by the
  // file system in any bytes) must come back exactly through our parser.
  Keep,
};

// A JSON value: null, bool, number (always a double), string, array or object.
// Objects keep their members in insertion order with unique keys. Copies of
// arrays and objects share their element storage with the source (a shallow
// copy), so a value must not be changed after it has been copied. A value is
// used by one thread at a time; parsing and writing run on many threads at once.
class Json {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
  using Array = std::vector<Json>;
  using Member = std::pair<std::string, Json>;
  using Object = std::vector<Member>;

  Json() : number_(0) {}
  Json(std::nullptr_t) : Json() {}
  Json(bool value) : kind_(Kind::Bool), bool_(value) {}
  Json(double value) : kind_(Kind::Number), number_(value) {}
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Json(T value) : Json(static_cast<double>(value)) {}
  Json(std::string value) : kind_(Kind::String), string_(std::move(value)) {}
  Json(std::string_view value) : Json(std::string(value)) {}
  Json(const char* value) : Json(std::string(value)) {}
  Json(Array elements);
  Json(Object members);

  Json(const Json& other);
  Json(Json&& other) noexcept { moveFrom(std::move(other)); }
  Json& operator=(const Json& other);
  Json& operator=(Json&& other) noexcept;
  ~Json() { destroy(); }

  // A new empty object or array with storage of its own.
  static Json object();
  static Json array();

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isNumber() const { return kind_ == Kind::Number; }
  bool isString() const { return kind_ == Kind::String; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }

  // Readers answer their default when the kind does not match. Integer
  // readers truncate toward zero and saturate at the target type's range
  // (NaN reads as 0).
  std::string asString(std::string_view fallback = {}) const;
  // The string without a copy; empty for other kinds.
  const std::string& stringValue() const;
  long long asInt64(long long fallback = 0) const;
  int asInt(int fallback = 0) const;
  double asDouble(double fallback = 0) const;
  bool asBool(bool fallback = false) const;

  // Element count of an array, member count of an object, else 0.
  std::size_t size() const;
  // The element at `index`, or the shared null value.
  const Json& at(std::size_t index) const;
  // The value of the first member named `key`, or the shared null value.
  const Json& operator[](std::string_view key) const;
  bool has(std::string_view key) const;
  // Follows a dotted key path ("a.b.c"); the shared null value as soon as a
  // step finds nothing.
  const Json& path(std::string_view dottedPath) const;
  // The elements or members, or a shared empty list for other kinds.
  const Array& items() const;
  const Object& members() const;

  // Appends to an array; any other value first becomes an empty array.
  void push(Json value);
  // Replaces the member `key` in place or appends it; any other value first
  // becomes an empty object.
  void set(std::string key, Json value);

  // Parses `text` (a leading UTF-8 byte-order mark is skipped). On failure
  // answers null and stores a message with the byte position in `error`
  // (when not null); on success clears `error`. Never throws for bad input.
  static Json parse(std::string_view text, std::string* error);

  // Compact text for indent 0, else pretty with `indent` spaces per level.
  std::string dump(int indent = 0, InvalidUtf8 invalid = InvalidUtf8::Replace) const;
  // Appends the value as written at nesting level `depth`.
  void dumpTo(std::string& out, int indent, int depth, InvalidUtf8 invalid = InvalidUtf8::Replace) const;

 private:
  void destroy() noexcept {
    if (kind_ >= Kind::String) destroyPayload();
    kind_ = Kind::Null;
  }
  void destroyPayload() noexcept;
  // Constructs the payload of `other`'s kind; the current one is gone.
  void copyFrom(const Json& other);
  void moveFrom(Json&& other) noexcept {
    switch (other.kind_) {
      case Kind::Null: break;
      case Kind::Bool: bool_ = other.bool_; break;
      case Kind::Number: number_ = other.number_; break;
      default: movePayloadFrom(std::move(other)); break;
    }
    kind_ = other.kind_;
  }
  void movePayloadFrom(Json&& other) noexcept;

  // Only the member of the current kind is alive; values are small because
  // the parser moves many of them.
  Kind kind_ = Kind::Null;
  union {
    bool bool_;
    double number_;
    std::string string_;
    std::shared_ptr<Array> array_;
    std::shared_ptr<Object> object_;
  };
};

// The shared null value that lookups answer when nothing is found.
extern const Json kNull;

}  // namespace lum
