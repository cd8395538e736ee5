// Byte-level helpers of the JSON reader: whitespace and a word-at-a-time search for the bytes
// that end a plain run inside a JSON string. Request lines are mostly one long string (the
// source text), so this search is the reader's inner loop.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel::service::json {

inline bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline size_t skipWhitespace(std::string_view text, size_t at) {
  while (at < text.size() && isWhitespace(text[at])) ++at;
  return at;
}

namespace detail {
static_assert(std::endian::native == std::endian::little,
              "the word-at-a-time search reads bytes low first");
inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kHighs = 0x8080808080808080ULL;
// Non-zero exactly when some byte of v is below n (n <= 128).
inline constexpr uint64_t bytesBelow(uint64_t v, uint64_t n) {
  return (v - kOnes * n) & ~v & kHighs;
}
// Non-zero exactly when some byte of v equals c.
inline constexpr uint64_t bytesEqual(uint64_t v, uint64_t c) {
  return bytesBelow(v ^ (kOnes * c), 1);
}
}  // namespace detail

// Marks (in the high bit of each byte) the bytes of an 8-byte word, loaded little-endian, that
// end a plain run inside a JSON string: a quotation mark, a backslash, a byte below 0x20, and
// also a byte >= 0x80 when `stopAtNonAscii`. A borrow can only mark bytes above a real one, so
// the lowest mark is exact.
template <bool stopAtNonAscii>
constexpr uint64_t stringStopsInWord(uint64_t word) {
  uint64_t hits = detail::bytesBelow(word, 0x20) | detail::bytesEqual(word, '"') |
                  detail::bytesEqual(word, '\\');
  if constexpr (stopAtNonAscii) hits |= word & detail::kHighs;
  return hits;
}

#if defined(__SSE2__)
// The same marks for 16 bytes at once, one bit per byte, with non-ASCII bytes always marked: a
// signed compare below 0x20 catches both the control bytes and every byte >= 0x80.
inline uint32_t stringStopsIn16(__m128i bytes) {
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  const __m128i controlOrHigh = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), controlOrHigh)));
}
#endif

// How many bytes come before the lowest marked one (the lowest byte comes first).
inline size_t firstMarkedByte(uint64_t hits) {
  return static_cast<size_t>(std::countr_zero(hits)) / 8;
}

// Index of the first byte at or after `at` that is a quotation mark, a backslash or below 0x20,
// and also >= 0x80 when `stopAtNonAscii`; text.size() when there is none.
template <bool stopAtNonAscii>
size_t findStringStop(std::string_view text, size_t at) {
  const char* data = text.data();
  const size_t size = text.size();
  while (at + 8 <= size) {
    uint64_t word;
    std::memcpy(&word, data + at, sizeof word);
    if (const uint64_t hits = stringStopsInWord<stopAtNonAscii>(word))
      return at + firstMarkedByte(hits);
    at += 8;
  }
  for (; at < size; ++at) {
    const auto c = static_cast<unsigned char>(data[at]);
    if (c < 0x20 || c == '"' || c == '\\' || (stopAtNonAscii && c >= 0x80)) return at;
  }
  return size;
}

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace varnel::service::json
