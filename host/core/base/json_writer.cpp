/*
 * Turns a Json tree into text at the end of a caller's string, which is appended to and not
 * cleared. writeJson starts a Writer that recurses through arrays and objects, carrying the depth,
 * and hands strings and numbers to appendJsonString and appendJsonNumber. Those two, with
 * appendJsonKey, also serve code that builds compact text without a tree. Strings go out in runs:
 * findRunEnd finds the next byte that can't be copied, the run before it is appended whole, and
 * that one byte is escaped or replaced. estimateJsonSize walks the same tree to predict the
 * length, so its constants must follow the punctuation Writer emits.
 */
#include "json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "hex_digits.h"
#include "json.h"
#include "json_scan.h"
#include "utf8.h"

namespace lum {
namespace {

// The letter of each byte's short escape, or 'u' for \u00XX; 0 for bytes
// copied as they are.
std::array<char, 256> makeEscapeTable() {
  std::array<char, 256> table{};
  // Every control byte gets the long form first; the assignments below then overwrite those that
  // have a short one, so this loop has to come first.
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

// Three bytes stand in for one ill-formed byte, growth that estimateJsonSize doesn't count.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Expects a byte with a nonzero table entry; a byte to be copied as it is would come out as a
// backslash and a NUL.
void appendEscape(std::string& out, unsigned char byte) {
  const char escape = kEscapeTable[byte];
  if (escape == 'u') {
    const char control[] = {'\\', 'u', '0', '0', kHexDigitsLower[byte >> 4], kHexDigitsLower[byte & 0xF]};
    out.append(control, sizeof control);
  } else {
    const char shortEscape[] = {'\\', escape};
    out.append(shortEscape, 2);
  }
}

// Where the run of bytes copied as they are ends: at a byte to escape, or at
// the first byte of an ill-formed sequence when those are replaced.
const char* findRunEnd(const char* p, const char* end, InvalidUtf8 invalid) {
  // Bytes above 0x7F don't stop this scan, so in this mode ill-formed sequences are copied along
  // with the run.
  if (invalid == InvalidUtf8::Keep) return json_scan::findEscapeByte(p, end);
  for (;;) {
    p = json_scan::findEscapeOrNonAsciiByte(p, end);
    // Text that is not ASCII tends to come in runs (a Chinese name).
    while (p != end && static_cast<unsigned char>(*p) >= 0x80) {
      // The view reaches to the end of the whole text, so a sequence cut off there is seen as cut
      // off. A length of 0 means that no well-formed sequence starts here.
      const std::size_t length = utf8SequenceLength(std::string_view(p, static_cast<std::size_t>(end - p)));
      if (length == 0) return p;
      p += length;
    }
    // The inner loop can stop on plain ASCII, whose table entry is 0; the word scan then resumes
    // from there. In "é", "a", quote it skips two bytes, finds "a" plain, scans on and stops at
    // the quote.
    if (p == end || kEscapeTable[static_cast<unsigned char>(*p)] != 0) return p;
  }
}

// Holds what stays the same during one traversal; only the depth changes and is passed down. The
// output string is borrowed and must outlive the writer.
class Writer {
 public:
  // A negative indent counts as 0, the compact form, so breakLine can test for 0 alone.
  Writer(std::string& out, int indent, InvalidUtf8 invalid)
      : out_(out), indent_(indent > 0 ? indent : 0), invalid_(invalid) {}

  // Recurses once per nesting level, so stack use grows with the depth of the value.
  void write(const Json& value, int depth) {
    switch (value.kind()) {
      case Json::Kind::Null: out_ += "null"; return;
      case Json::Kind::Bool: out_ += value.asBool() ? "true" : "false"; return;
      case Json::Kind::Number: appendJsonNumber(out_, value.asDouble()); return;
      case Json::Kind::String: appendJsonString(out_, value.stringValue(), invalid_); return;
      case Json::Kind::Array: writeArray(value.items(), depth); return;
      case Json::Kind::Object: writeObject(value.members(), depth); return;
    }
  }

 private:
  void writeArray(const Json::Array& elements, int depth) {
    // An empty array stays on one line in the pretty form too; the general path would put a line
    // break between the brackets.
    if (elements.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    // Elements sit one level deeper than the brackets. With indent 2 at depth 0, [1,2] becomes
    // "[", "  1,", "  2" and "]" on four lines.
    for (std::size_t i = 0; i < elements.size(); ++i) {
      breakLine(depth + 1);
      write(elements[i], depth + 1);
      if (i + 1 < elements.size()) out_ += ',';
    }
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
      appendJsonString(out_, members[i].first, invalid_);
      // The space after the colon belongs to the pretty form only.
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
  const InvalidUtf8 invalid_;
};

// Room for any number written with ten significant digits: sign, point and exponent included, such
// text stays below this.
constexpr std::size_t kMaxNumberLength = 24;

// Counts digits by dividing by ten: 100 goes to 10 and then 1, two steps on top of the first
// digit, so 3. A minus sign adds one.
std::size_t integerLength(double value) {
  std::size_t length = value < 0 ? 2 : 1;
  for (double magnitude = std::fabs(value); magnitude >= 10; magnitude /= 10) ++length;
  return length;
}

std::size_t numberLength(double value) {
  // The same test as in appendJsonNumber, so that both agree on which numbers are printed as
  // integers.
  const bool plainInteger = std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15;
  return plainInteger ? integerLength(value) : kMaxNumberLength;
}

}  // namespace

std::size_t estimateJsonSize(const Json& value, int indent, int depth) {
  // The break before a child, at its deeper indent. The closing bracket's break is counted at this
  // width too, a little more than it takes.
  const std::size_t lineBreak = indent > 0 ? 1 + static_cast<std::size_t>(indent) * (depth + 1) : 0;
  switch (value.kind()) {
    case Json::Kind::Null: return 4;
    case Json::Kind::Bool: return 5;
    case Json::Kind::Number: return numberLength(value.asDouble());
    case Json::Kind::String: return value.stringValue().size() + 2;
    case Json::Kind::Array: {
      std::size_t size = 2 + lineBreak;
      // The 1 is a comma, counted for the last element as well. Compact [1,2] is estimated as 2 +
      // 2 * (1 + 1) = 6 for 5 bytes.
      for (const Json& element : value.items()) size += 1 + lineBreak + estimateJsonSize(element, indent, depth + 1);
      return size;
    }
    case Json::Kind::Object: {
      std::size_t size = 2 + lineBreak;
      for (const auto& [key, member] : value.members()) {
        // The 5 covers two quotes, the colon, the space after it and a comma.
        size += key.size() + 5 + lineBreak + estimateJsonSize(member, indent, depth + 1);
      }
      return size;
    }
  }
  return 0;
}

void writeJson(const Json& value, std::string& out, int indent, int depth, InvalidUtf8 invalid) {
  Writer(out, indent, invalid).write(value, depth);
}

void appendJsonString(std::string& out, std::string_view text, InvalidUtf8 invalid) {
  out += '"';
  const char* run = text.data();
  const char* end = text.data() + text.size();
  while (true) {
    // An empty run is fine: with two escapes in a row, stop equals run and nothing is appended
    // between them.
    const char* stop = findRunEnd(run, end, invalid);
    out.append(run, stop);
    if (stop == end) break;
    const auto byte = static_cast<unsigned char>(*stop);
    // findRunEnd stops at such a byte only when ill-formed bytes are replaced, so the mode needn't
    // be tested again.
    if (byte >= 0x80) {
      out.append(kReplacementCharacter);
    } else {
      appendEscape(out, byte);
    }
    // Moves on by a single byte, so each byte that starts no well-formed sequence gets its own
    // replacement.
    run = stop + 1;
  }
  out += '"';
}

void appendJsonKey(std::string& out, std::string_view key) {
  // The last character tells whether a member came before: after {"a":1 a comma is added, after {
  // none. A finished value can't end in an opening brace, so the test isn't misled.
  if (!out.empty() && out.back() != '{') out += ',';
  appendJsonString(out, key);
  out += ':';
}

void appendJsonNumber(std::string& out, double value) {
  char buffer[32];
  std::to_chars_result result;
  // JSON has no notation for infinity or NaN. This must precede the integer branch, since infinity
  // equals its own floor.
  if (!std::isfinite(value)) {
    out += '0';
    return;
  }
  // Below 1e15 the cast to a 64-bit integer is exact. It also turns -0.0 into "0", while 1e15
  // itself takes the other branch and becomes "1e+15".
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
  } else {
    // Same text as printf "%.10g" in the C locale.
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
  }
  out.append(buffer, result.ptr);
}

}  // namespace lum
