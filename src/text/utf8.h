// UTF-8, the one home of its rules: strict decoding (overlong forms, surrogates and code points
// above U+10FFFF are invalid, and an invalid sequence counts as one bad byte) and encoding,
// shared by the scanner, the request decoder and encoder, and the language server's position
// conversion.
#pragma once

#include <cstddef>
#include <string_view>

namespace varnel::text {

// The replacement character U+FFFD in UTF-8.
inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

struct DecodedRune {
  char32_t rune = 0;
  unsigned size = 1;  // bytes consumed: the whole sequence, or 1 for an invalid byte
  bool valid = false;
};

// Decodes the character at `p` (p < end). Never reads at or past `end`.
inline DecodedRune decodeUtf8(const unsigned char* p, const unsigned char* end) {
  const unsigned b0 = p[0];
  const size_t avail = static_cast<size_t>(end - p);
  auto continuation = [](unsigned b) { return (b & 0xC0) == 0x80; };
  if (b0 < 0x80) return {b0, 1, true};
  if (b0 < 0xC2) return {};  // a continuation byte, or the lead of an overlong 2-byte form
  if (b0 < 0xE0) {
    if (avail < 2 || !continuation(p[1])) return {};
    return {((b0 & 0x1F) << 6) | (p[1] & 0x3Fu), 2, true};
  }
  if (b0 < 0xF0) {
    if (avail < 3) return {};
    // E0 needs A0..BF next (shorter forms are overlong); ED needs 80..9F (no surrogates).
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    if (p[1] < lo || p[1] > hi || !continuation(p[2])) return {};
    return {((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu), 3, true};
  }
  if (b0 < 0xF5) {
    if (avail < 4) return {};
    // F0 needs 90..BF next (overlong otherwise); F4 needs 80..8F (beyond U+10FFFF otherwise).
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi || !continuation(p[2]) || !continuation(p[3])) return {};
    return {((b0 & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu),
            4, true};
  }
  return {};
}

// Length (2 to 4) of the well-formed UTF-8 sequence that starts at text[at], a byte >= 0x80;
// 0 when that byte does not start one, so that it stands alone as an invalid byte.
inline size_t utf8SequenceLength(std::string_view text, size_t at) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const DecodedRune decoded = decodeUtf8(data + at, data + text.size());
  return decoded.valid ? decoded.size : 0;
}

// Writes the UTF-8 form of `rune` (at most U+10FFFF) to `out`; returns its length, 1 to 4.
inline size_t encodeUtf8(char32_t rune, char out[4]) {
  if (rune < 0x80) {
    out[0] = static_cast<char>(rune);
    return 1;
  }
  if (rune < 0x800) {
    out[0] = static_cast<char>(0xC0 | (rune >> 6));
    out[1] = static_cast<char>(0x80 | (rune & 0x3F));
    return 2;
  }
  if (rune < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (rune >> 12));
    out[1] = static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (rune & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (rune >> 18));
  out[1] = static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (rune & 0x3F));
  return 4;
}

}  // namespace varnel::text
