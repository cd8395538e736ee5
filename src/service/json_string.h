// The one reading of a JSON string's body: which bytes it may hold (none below 0x20), which
// escapes (\" \\ \/ \b \f \n \r \t, and \u with four hex digits) and where it ends. The validator
// reads strings with it only to find their ends; the request decoder, to unescape them as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/byte_block.h"
#include "text/utf8.h"

namespace varnel::service::json {

// The value of each hex digit; -1 for the bytes that are not one.
inline constexpr std::array<int8_t, 256> kHexValues = [] {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  for (int c = 0; c < 10; ++c) table['0' + c] = static_cast<int8_t>(c);
  for (int c = 0; c < 6; ++c) {
    table['a' + c] = static_cast<int8_t>(10 + c);
    table['A' + c] = static_cast<int8_t>(10 + c);
  }
  return table;
}();

// How reading a string body ended.
enum class StringEnd {
  Closed,    // at its closing quotation mark
  Invalid,   // at a byte (or the end of the text) that no JSON string may hold there
  Outgrown,  // the sink had no room for the replacement of a stray byte
};

struct StringRead {
  StringEnd end;
  // Closed: just past the closing quotation mark. Invalid: the offending byte, text.size() when
  // the text ended first. Outgrown: the stray byte, where reading may resume.
  size_t at;
  // Invalid: what was being read, for the message ("inside a string", ...).
  std::string_view where = {};
  // Invalid in a \u escape: where its four digits start (0 otherwise).
  size_t escapeDigits = 0;
};

// A sink that keeps nothing: the string is only checked. Its reading does not stop at
// non-ASCII bytes, which any string may hold.
struct CheckOnly {
  static constexpr bool kUnescapes = false;
  void copyPlain(const char*, const text::ByteBlock&, size_t) {}
  void append(const char*, size_t) {}
  void push(char) {}
  bool appendReplacement(const char*) { return true; }
};

// A sink that receives the unescaped bytes (kUnescapes = true) provides:
//   copyPlain(from, block, plain)  the block loaded from `from`, of which the first `plain`
//                                  bytes belong to the string (the rest may be stored too and
//                                  overwritten later)
//   append(bytes, n), push(c)      unescaped bytes
//   appendReplacement(consumedEnd) U+FFFD for a stray byte, once the bytes before
//                                  `consumedEnd` have been read; false when it has no room
// Invalid UTF-8 bytes and unpaired surrogate escapes become U+FFFD.

namespace detail {

// What each one-letter escape stands for (after the backslash); 0 for letters that are not one.
inline constexpr std::array<char, 256> kSimpleEscapes = [] {
  std::array<char, 256> table{};
  table['"'] = '"';
  table['\\'] = '\\';
  table['/'] = '/';
  table['b'] = '\b';
  table['f'] = '\f';
  table['n'] = '\n';
  table['r'] = '\r';
  table['t'] = '\t';
  return table;
}();

// The bytes that end a plain run: a quotation mark, a backslash, a byte below 0x20, and, when
// the string is unescaped, a byte >= 0x80 (its UTF-8 is checked).
template <bool stopAtNonAscii>
inline text::ByteMatches stringStops(const text::ByteBlock& block) {
  const text::ByteMatches quoteOrBackslash = block.equalTo('"') | block.equalTo('\\');
  if constexpr (stopAtNonAscii) return quoteOrBackslash | block.outside(' ', '\x7F');
  return quoteOrBackslash | block.below(' ');
}

template <bool stopAtNonAscii>
inline bool isStringStop(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || c == '"' || c == '\\' || (stopAtNonAscii && u >= 0x80);
}

// The UTF-16 code unit of the four hex digits at text[at]; -1 when they are not four hex
// digits.
inline int32_t hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return -1;
  int32_t value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int digit = kHexValues[static_cast<unsigned char>(text[i])];
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

inline bool isHighSurrogate(int32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
inline bool isLowSurrogate(int32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace detail

// Reads the string body from text[at] (just past the opening quotation mark, or where an
// Outgrown read stopped) up to its closing quotation mark, handing what it holds to `sink`.
// Each byte is read once: plain runs a block of sixteen bytes at a time, each block loaded once
// and handed to the sink whole.
template <class Sink>
StringRead readString(std::string_view text, size_t at, Sink& sink) {
  using text::ByteBlock;
  constexpr bool kUnescapes = Sink::kUnescapes;
  const char* const data = text.data();
  const size_t size = text.size();
  for (;;) {
    // A plain run: whole blocks, then the bytes too few for one at the end of the text.
    for (;;) {
      if (at + ByteBlock::kSize > size) {
        const size_t from = at;
        while (at < size && !detail::isStringStop<kUnescapes>(data[at])) ++at;
        sink.append(data + from, at - from);
        break;
      }
      const ByteBlock block = ByteBlock::load(data + at);
      const text::ByteMatches stops = detail::stringStops<kUnescapes>(block);
      if (!stops.any()) {
        sink.copyPlain(data + at, block, ByteBlock::kSize);
        at += ByteBlock::kSize;
        continue;
      }
      const unsigned plain = stops.firstMatch();
      sink.copyPlain(data + at, block, plain);
      at += plain;
      break;
    }
    if (at == size) return {StringEnd::Invalid, at, "inside a string"};

    // What ended it.
    const char c = data[at];
    if (c == '"') return {StringEnd::Closed, at + 1};
    if constexpr (kUnescapes) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        // Keep a well-formed sequence, replace each stray byte.
        const size_t length = text::utf8SequenceLength(text, at);
        if (length == 0) {
          if (!sink.appendReplacement(data + at + 1)) return {StringEnd::Outgrown, at};
          ++at;
        } else {
          sink.append(data + at, length);
          at += length;
        }
        continue;
      }
    }
    if (c != '\\') return {StringEnd::Invalid, at, "inside a string"};
    // Source text is dense with escapes (every line break, every indenting tab), and they come
    // in runs: take a run of one-letter escapes in one go.
    while (at + 1 < size && data[at] == '\\') {
      const char simple = detail::kSimpleEscapes[static_cast<unsigned char>(data[at + 1])];
      if (simple == 0) break;
      sink.push(simple);
      at += 2;
    }
    if (at == size || data[at] != '\\') continue;
    if (at + 1 == size || data[at + 1] != 'u') {
      return {StringEnd::Invalid, at + 1, "in a string escape"};
    }
    const size_t digits = at + 2;
    int32_t unit = 0;
    for (size_t i = digits; i < digits + 4; ++i) {
      const int digit = i < size ? kHexValues[static_cast<unsigned char>(data[i])] : -1;
      if (digit < 0) return {StringEnd::Invalid, i, "in a \\u escape", digits};
      unit = unit * 16 + digit;
    }
    at = digits + 4;
    if constexpr (kUnescapes) {
      if (detail::isHighSurrogate(unit) && at + 1 < size && data[at] == '\\' &&
          data[at + 1] == 'u') {
        // Only a valid escape of a low surrogate pairs; anything else is read on its own next.
        const int32_t low = detail::hex4(text, at + 2);
        if (detail::isLowSurrogate(low)) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          at += 6;
        }
      }
      if (detail::isHighSurrogate(unit) || detail::isLowSurrogate(unit)) unit = 0xFFFD;
      char bytes[4];
      sink.append(bytes, text::encodeUtf8(static_cast<char32_t>(unit), bytes));
    }
  }
}

}  // namespace varnel::service::json
