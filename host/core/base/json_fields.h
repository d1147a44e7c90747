#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

#include "json.h"
#include "json_writer.h"

namespace lum {

// One scalar member of a record and its JSON key, so that one table gives a
// record's JSON form in both directions and in one member order.
template <typename Record>
struct JsonField {
  const char* key;
  std::variant<std::string Record::*, int Record::*, std::int64_t Record::*> member;
  bool nullWhenEmpty = false;  // an empty string is absent: written as null
};

// Sets the fields on the object `out`, in table order.
template <typename Record>
void writeJsonFields(const Record& record, std::span<const JsonField<Record>> fields, Json& out) {
  for (const JsonField<Record>& field : fields) {
    std::visit(
        [&](auto member) {
          const auto& value = record.*member;
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
            out.set(field.key, field.nullWhenEmpty && value.empty() ? Json() : Json(value));
          } else {
            out.set(field.key, Json(value));
          }
        },
        field.member);
  }
}

// Appends the fields as members to the text of a JSON object being written
// (see appendJsonKey): the same members as writeJsonFields, without building
// values first.
template <typename Record>
void appendJsonFields(const Record& record, std::span<const JsonField<Record>> fields, std::string& out) {
  for (const JsonField<Record>& field : fields) {
    appendJsonKey(out, field.key);
    std::visit(
        [&](auto member) {
          const auto& value = record.*member;
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
            if (field.nullWhenEmpty && value.empty()) out += "null";
            else appendJsonString(out, value);
          } else {
            appendJsonNumber(out, static_cast<double>(value));
          }
        },
        field.member);
  }
}

// Reads the fields from `value` tolerantly: a missing member or one of
// another kind (null included) gives the member's default.
template <typename Record>
void readJsonFields(const Json& value, std::span<const JsonField<Record>> fields, Record& record) {
  const Record defaults{};
  for (const JsonField<Record>& field : fields) {
    std::visit(
        [&](auto member) {
          const Json& item = value[field.key];
          auto& target = record.*member;
          using Member = std::decay_t<decltype(target)>;
          if constexpr (std::is_same_v<Member, std::string>) {
            target = item.asString(defaults.*member);
          } else if constexpr (std::is_same_v<Member, int>) {
            target = item.asInt(defaults.*member);
          } else {
            target = item.asInt64(defaults.*member);
          }
        },
        field.member);
  }
}

}  // namespace lum
