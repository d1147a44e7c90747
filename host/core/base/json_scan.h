#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Word-at-a-time scans for the JSON reader and writer: strings are copied in
// runs, and finding where a run ends is the hot loop of both.
namespace lum::json_scan {

static_assert(std::endian::native == std::endian::little, "scans assume little-endian words");

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// High bit set in each byte of `word` equal to `byte`; exact up to the
// first match, which is all the callers look at.
inline std::uint64_t bytesEqual(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (kOnes * byte);
  return (x - kOnes) & ~x & kHighs;
}

// High bit set in each byte below 0x20 (control bytes); exact up to the first.
inline std::uint64_t controlBytes(std::uint64_t word) { return (word - kOnes * 0x20) & ~word & kHighs; }

// The first position in [p, end) where `isStop` holds for a word's byte,
// using `stopMask` on whole words.
template <typename StopMask, typename IsStop>
const char* findFirst(const char* p, const char* end, StopMask stopMask, IsStop isStop) {
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (const std::uint64_t hits = stopMask(word)) return p + (std::countr_zero(hits) >> 3);
    p += 8;
  }
  while (p < end && !isStop(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The first double quote or backslash.
inline const char* findQuoteOrBackslash(const char* p, const char* end) {
  return findFirst(
      p, end, [](std::uint64_t w) { return bytesEqual(w, '"') | bytesEqual(w, '\\'); },
      [](unsigned char c) { return c == '"' || c == '\\'; });
}

// The first byte a JSON string must escape: a control byte, quote or backslash.
inline const char* findEscapeByte(const char* p, const char* end) {
  return findFirst(
      p, end, [](std::uint64_t w) { return controlBytes(w) | bytesEqual(w, '"') | bytesEqual(w, '\\'); },
      [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; });
}

// The first byte a JSON string must escape, or the first byte above 0x7F.
inline const char* findEscapeOrNonAsciiByte(const char* p, const char* end) {
  return findFirst(
      p, end,
      [](std::uint64_t w) { return controlBytes(w) | bytesEqual(w, '"') | bytesEqual(w, '\\') | (w & kHighs); },
      [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; });
}

}  // namespace lum::json_scan
