/*
 * Serialises a Json tree by appending to the caller's string, which is never cleared. Writer
 * recurses through arrays and objects, passing the depth down for the indent, while strings,
 * member names and numbers go through the two free append functions, which also work without a
 * Writer.
 */
#include "json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "json.h"

namespace lum {
namespace {

// 0 = copy as is; otherwise the letter of a short escape, or 'u' for \u00XX.
std::array<char, 256> makeEscapeTable() {
  std::array<char, 256> table{};
  // Every control byte gets the long form first, then the assignments below override those with a
  // short escape. Bytes from 0x80 up stay 0, so UTF-8 sequences are copied unchanged.
  for (int byte = 0; byte < 0x20; ++byte) table[byte] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}

const std::array<char, 256> kEscapeTable = makeEscapeTable();

void appendControlEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
  out.append(escape, sizeof escape);
}

class Writer {
 public:
  // A negative indent counts as compact; breakLine would otherwise convert it to a huge unsigned
  // length.
  Writer(std::string& out, int indent) : out_(out), indent_(indent > 0 ? indent : 0) {}

  void write(const Json& value, int depth) {
    switch (value.kind()) {
      case Json::Kind::Null: out_ += "null"; return;
      case Json::Kind::Bool: out_ += value.asBool() ? "true" : "false"; return;
      case Json::Kind::Number: appendJsonNumber(out_, value.asDouble()); return;
      case Json::Kind::String: appendJsonString(out_, value.stringValue()); return;
      case Json::Kind::Array: writeArray(value.items(), depth); return;
      case Json::Kind::Object: writeObject(value.members(), depth); return;
    }
  }

 private:
  void writeArray(const Json::Array& elements, int depth) {
    // Without this case the indented form would put a line break between the brackets of an empty
    // array.
    if (elements.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (std::size_t i = 0; i < elements.size(); ++i) {
      breakLine(depth + 1);
      write(elements[i], depth + 1);
      if (i + 1 < elements.size()) out_ += ',';
    }
    // Back at the parent's depth, so the closing bracket lines up with the line that opened the
    // array.
    breakLine(depth);
    out_ += ']';
  }

  void writeObject(const Json::Object& members, int depth) {
    if (members.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      breakLine(depth + 1);
      appendJsonString(out_, members[i].first);
      out_ += indent_ > 0 ? ": " : ":";
      write(members[i].second, depth + 1);
      if (i + 1 < members.size()) out_ += ',';
    }
    breakLine(depth);
    out_ += '}';
  }

  // A line break and the indent of `depth`; nothing in the compact form.
  void breakLine(int depth) {
    if (indent_ == 0) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(indent_) * depth, ' ');
  }

  std::string& out_;
  const int indent_;
};

}  // namespace

void writeJson(const Json& value, std::string& out, int indent, int depth) {
  Writer(out, indent).write(value, depth);
}

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // Start of the bytes not yet copied. Plain runs are appended in one piece: for a"b the quote at
  // 1 flushes "a" and moves this to 2, and the append after the loop adds "b".
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte from 0x80 up would be a negative table index without this cast.
    const auto byte = static_cast<unsigned char>(text[i]);
    const char escape = kEscapeTable[byte];
    if (escape == 0) continue;
    out.append(text.data() + runStart, i - runStart);
    runStart = i + 1;
    if (escape == 'u') {
      appendControlEscape(out, byte);
    } else {
      const char shortEscape[] = {'\\', escape};
      out.append(shortEscape, 2);
    }
  }
  out.append(text.data() + runStart, text.size() - runStart);
  out += '"';
}

void appendJsonNumber(std::string& out, double value) {
  char buffer[32];
  std::to_chars_result result;
  // JSON has no NaN or infinity. They must also be caught before the integer cast below, which is
  // undefined for them.
  if (!std::isfinite(value)) {
    out += '0';
    return;
  }
  // Whole numbers keep all their digits this way; ten significant digits would turn 12345678901
  // into 1.23456789e+10.
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
  } else {
    // Same text as printf "%.10g" in the C locale.
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
  }
  // to_chars writes no terminating NUL, so result.ptr marks the end of the text.
  out.append(buffer, result.ptr);
}

}  // namespace lum
