/*
 * Turns JSON text into a Json value by recursive descent, in one forward pass over the bytes. Each
 * parse method starts at pos_, moves it past what it consumed, and answers false on failure, which
 * every caller passes straight up. Elements and members of open containers collect on two
 * per-thread stacks; a container remembers the height at which it began and, once closed, moves
 * everything above it into its own storage. The first recorded failure supplies the message, and
 * the destructor clears what an abandoned parse left on the stacks.
 */
#include "json_parser.h"

#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <locale.h>
#include <vector>

#include "hex_digits.h"
#include "json_scan.h"

namespace lum {
namespace {

// Bounds the recursion, and with it the use of the call stack. The outermost value is at depth 1,
// so 64 nested arrays parse if the innermost is empty, while a number inside it would be at depth
// 65 and fails.
constexpr int kMaxDepth = 64;

// Only marks where a number run ends; convertNumber decides whether it is valid. So "1-2" is taken
// as one run and refused as a whole.
bool isNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
}

// Four hex digits at `p` as a code unit, or -1.
int readHex4(const char* p) {
  // The caller has made sure that four bytes can be read at `p`.
  int unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexDigitValue(p[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Splits the code point into groups of six bits from the low end, with the length marked in the
// first byte. For example 0x20AC falls in the three-byte range and gives E2 82 AC.
void appendUtf8(std::string& out, unsigned codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// strtod in the C locale: only reached for values outside the double range,
// which from_chars reports without a value (overflow to infinity, underflow).
double strtodClassic(std::string_view digits) {
  // Created once and kept for the process, so the decimal point is '.' whatever locale the program
  // has set.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  // strtod_l needs a NUL at the end, which a view into the middle of the document does not have.
  const std::string copy(digits);
  return strtod_l(copy.c_str(), nullptr, cLocale);
}

// Scratch space shared by all nesting levels, so each container is built
// with one exact allocation. Kept per thread so that parsing small
// parameters allocates nothing but the values themselves.
struct Scratch {
  std::vector<Json> elements;
  std::vector<Json::Member> members;
};

// Larger scratch space is given back after a document rather than kept.
constexpr std::size_t kKeptScratchEntries = 1024;

class Parser {
 public:
  // Keeps only a view of the text, which must outlive the parser.
  explicit Parser(std::string_view text)
      : text_(text), elementStack_(scratch().elements), memberStack_(scratch().members) {}
  ~Parser() {
    // A failed parse leaves partial values behind.
    release(elementStack_, elementBase_);
    release(memberStack_, memberBase_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  Json parseDocument(std::string* error) {
    // pos_ starts after the mark, so positions in messages still count its three bytes.
    if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    Json result;
    const bool parsed = parseValue(result) && expectEnd();
    if (error) {
      if (parsed) {
        error->clear();
      } else {
        *error = error_.empty() ? "解析失败" : error_;
      }
    }
    // Text after a complete value also ends here: "1 2" parses the 1, fails in expectEnd and
    // answers null.
    return parsed ? std::move(result) : Json();
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  // Must not be called at the end of the text; callers test atEnd() first.
  char peek() const { return text_[pos_]; }

  void skipWs() {
    while (!atEnd()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // Records the first failure only; always answers false.
  bool fail(std::size_t position, std::string_view message) {
    if (error_.empty()) {
      error_ = "位置 " + std::to_string(position) + ": ";
      error_ += message;
    }
    return false;
  }

  bool expectEnd() {
    skipWs();
    return atEnd() || fail(pos_, "结尾有多余内容");
  }

  bool parseValue(Json& out) {
    // Counted around the call, so that depth_ is restored on each of the many ways out.
    ++depth_;
    const bool parsed = parseValueAtDepth(out);
    --depth_;
    return parsed;
  }

  bool parseValueAtDepth(Json& out) {
    if (depth_ > kMaxDepth) return fail(pos_, "嵌套层数超过上限");
    skipWs();
    if (atEnd()) return fail(pos_, "内容意外结束");
    switch (peek()) {
      case '"': {
        std::string text;
        if (!parseString(text)) return false;
        out = Json(std::move(text));
        return true;
      }
      case '[': return parseArray(out);
      case '{': return parseObject(out);
      case 't': return parseLiteral("true", Json(true), out);
      case 'f': return parseLiteral("false", Json(false), out);
      case 'n': return parseLiteral("null", Json(), out);
      default: return parseNumber(out);
    }
  }

  // A mismatch has no message of its own; the document reports "解析失败".
  bool parseLiteral(std::string_view word, Json value, Json& out) {
    // Near the end of the text substr gives a shorter piece, so "tru" simply differs. For "truex"
    // the word matches, and the x is refused by whatever reads on after the value.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    out = std::move(value);
    return true;
  }

  bool parseString(std::string& out) {
    // Object keys come here without a look at the first byte, so this is where {1:2} fails.
    if (atEnd() || peek() != '"') return fail(pos_, "期望字符串");
    ++pos_;
    while (true) {
      const std::size_t runStart = pos_;
      // Everything up to the next quote or backslash is appended in one piece; with neither left,
      // pos_ lands at the end and the string counts as unclosed.
      const char* end = text_.data() + text_.size();
      pos_ = static_cast<std::size_t>(json_scan::findQuoteOrBackslash(text_.data() + pos_, end) - text_.data());
      out.append(text_.data() + runStart, pos_ - runStart);
      if (atEnd()) return fail(text_.size(), "字符串没有闭合");
      if (peek() == '"') {
        ++pos_;
        return true;
      }
      if (!parseEscape(out)) return false;
    }
  }

  bool parseEscape(std::string& out) {
    // pos_ is at the backslash, and the letter after it must exist too.
    if (pos_ + 1 >= text_.size()) return fail(text_.size(), "转义序列不完整");
    const char letter = text_[pos_ + 1];
    pos_ += 2;
    switch (letter) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': return parseUnicodeEscape(out);
      default: return fail(pos_, "无法识别的转义");
    }
  }

  // At the four digits after "\u". A high surrogate directly followed by an
  // escaped low surrogate makes one code point; any other unit stands alone.
  bool parseUnicodeEscape(std::string& out) {
    // pos_ never passes the end, so this unsigned subtraction cannot wrap.
    if (text_.size() - pos_ < 4) return fail(pos_, "\\u 转义不完整");
    const int unit = readHex4(text_.data() + pos_);
    if (unit < 0) return fail(pos_, "\\u 后面不是十六进制");
    pos_ += 4;
    unsigned codePoint = static_cast<unsigned>(unit);
    // Six bytes are needed for a second escape: backslash, u and four digits.
    if (unit >= 0xD800 && unit <= 0xDBFF && text_.size() - pos_ >= 6 &&
        text_.substr(pos_, 2) == "\\u") {
      const int low = readHex4(text_.data() + pos_ + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each surrogate carries ten bits: D83D and DE00 give 0x10000 + 0x3D * 1024 + 0x200 =
        // 0x1F600. If the second unit is no low surrogate, pos_ stays before it and parseString
        // reads it as an escape of its own.
        codePoint = 0x10000 + (static_cast<unsigned>(unit) - 0xD800) * 1024 +
                    (static_cast<unsigned>(low) - 0xDC00);
        pos_ += 6;
      }
    }
    appendUtf8(out, codePoint);
    return true;
  }

  bool parseArray(Json& out) {
    ++pos_;
    skipWs();
    Json::Array elements;
    if (!atEnd() && peek() == ']') {
      ++pos_;
      out = Json(std::move(elements));
      return true;
    }
    // In [1,[2,3]] the outer array has base 0 and the inner one base 1; the inner takes 2 and 3
    // off the stack before the outer pushes it as its second element.
    const std::size_t base = elementStack_.size();
    while (true) {
      // Parsed into a local: nested arrays may grow the stack under us.
      Json element;
      // After a comma a value must follow, so "[1,]" fails here: the bracket starts no value.
      // Entries already pushed stay until the destructor drops them.
      if (!parseValue(element)) return false;
      elementStack_.push_back(std::move(element));
      skipWs();
      if (atEnd() || (peek() != ',' && peek() != ']')) return fail(pos_, "数组里期望 ',' 或 ']'");
      if (text_[pos_++] == ']') break;
    }
    // The count is known by now, so the vector is allocated once at its final size.
    elements.assign(std::make_move_iterator(elementStack_.begin() + base),
                    std::make_move_iterator(elementStack_.end()));
    // Drops the emptied entries but keeps the capacity for the next container.
    elementStack_.resize(base);
    out = Json(std::move(elements));
    return true;
  }

  bool parseObject(Json& out) {
    ++pos_;
    skipWs();
    Json::Object members;
    if (!atEnd() && peek() == '}') {
      ++pos_;
      out = Json(std::move(members));
      return true;
    }
    const std::size_t base = memberStack_.size();
    while (true) {
      skipWs();
      std::string key;
      if (!parseString(key)) return false;
      skipWs();
      if (atEnd() || peek() != ':') return fail(pos_, "对象里期望 ':'");
      ++pos_;
      Json value;
      if (!parseValue(value)) return false;
      // Stored only after the value is parsed: members of nested objects have left the stack by
      // then, so everything from `base` up belongs to this object.
      storeMember(base, std::move(key), std::move(value));
      skipWs();
      if (atEnd() || (peek() != ',' && peek() != '}')) return fail(pos_, "对象里期望 ',' 或 '}'");
      if (text_[pos_++] == '}') break;
    }
    members.assign(std::make_move_iterator(memberStack_.begin() + base),
                   std::make_move_iterator(memberStack_.end()));
    memberStack_.resize(base);
    out = Json(std::move(members));
    return true;
  }

  // A repeated key replaces the earlier value and keeps its position.
  void storeMember(std::size_t base, std::string&& key, Json&& value) {
    // Searching from `base` leaves the keys of enclosing objects out of the comparison.
    // {"a":1,"b":2,"a":3} becomes a = 3, b = 2.
    for (std::size_t i = base; i < memberStack_.size(); ++i) {
      if (memberStack_[i].first == key) {
        memberStack_[i].second = std::move(value);
        return;
      }
    }
    memberStack_.emplace_back(std::move(key), std::move(value));
  }

  bool parseNumber(Json& out) {
    const std::size_t start = pos_;
    if (peek() == '-' || peek() == '+') ++pos_;
    while (!atEnd() && isNumberByte(peek())) ++pos_;
    // Any byte that starts no other kind of value arrives here, so a stray letter or bracket is
    // reported as a missing value.
    if (pos_ == start) return fail(start, "期望一个值");
    double value = 0;
    if (!convertNumber(text_.substr(start, pos_ - start), value)) return fail(pos_, "数字格式不对");
    out = Json(value);
    return true;
  }

  // The whole run must be one decimal number with at most one leading sign.
  static bool convertNumber(std::string_view run, double& value) {
    // parseNumber passes at least one byte, so front() is valid.
    const bool negative = run.front() == '-';
    if (run.front() == '-' || run.front() == '+') run.remove_prefix(1);
    // from_chars would accept a minus itself, so "--1" has to be refused before it gets there.
    if (run.empty() || run.front() == '-' || run.front() == '+') return false;
    if (convertSmallInteger(run, value)) {
      if (negative) value = -value;
      return true;
    }
    const char* end = run.data() + run.size();
    const auto [stop, status] = std::from_chars(run.data(), end, value);
    // Conversion stops at the first byte that does not fit: "1.2.3" stops at the second dot and is
    // refused.
    if (stop != end) return false;
    // 1e999 becomes infinity and 1e-999 becomes 0, rather than failing.
    if (status == std::errc::result_out_of_range) value = strtodClassic(run);
    else if (status != std::errc()) return false;
    if (negative) value = -value;
    return true;
  }

  // Most numbers are short integers: exact in a double without conversion.
  static bool convertSmallInteger(std::string_view digits, double& value) {
    // The largest 15-digit number, 999999999999999, is below 2^53, up to which a double holds
    // every integer exactly. Leading zeros pass, so 007 reads as 7.
    if (digits.size() > 15) return false;
    std::uint64_t integer = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      integer = integer * 10 + static_cast<std::uint64_t>(c - '0');
    }
    value = static_cast<double>(integer);
    return true;
  }

  // One scratch per thread lets parses run in parallel without a lock.
  static Scratch& scratch() {
    thread_local Scratch perThread;
    return perThread;
  }

  template <typename Stack>
  static void release(Stack& stack, std::size_t base) {
    // Whatever lies below `base` was there before this parser began and is left alone.
    stack.resize(base);
    // clear() would keep the memory; swapping with an empty vector gives it back. This is done
    // only when nothing else is left on the stack.
    if (base == 0 && stack.capacity() > kKeptScratchEntries) Stack().swap(stack);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string error_;
  std::vector<Json>& elementStack_;
  std::vector<Json::Member>& memberStack_;
  // Where this document's entries start on the shared stacks.
  const std::size_t elementBase_ = elementStack_.size();
  // Both bases must stay declared after the stack references, because members are initialised in
  // the order of declaration.
  const std::size_t memberBase_ = memberStack_.size();
};

}  // namespace

// The parser lives until the answer has been built, then its destructor resets this thread's
// stacks. The answer owns its strings and does not refer to `text`.
Json parseJson(std::string_view text, std::string* error) {
  return Parser(text).parseDocument(error);
}

}  // namespace lum
