// Byte classes and keyword lookup shared by the scanner's source files.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "syntax/token.h"
#include "text/byte_block.h"

namespace varnel::syntax::scan {

using text::ByteBlock;
using text::ByteMatches;

// A set of byte classes, one bit each; a byte's entry in kCharClass holds the classes it is in.
using CharClasses = uint8_t;
inline constexpr CharClasses kIdentStart = 1;  // ASCII letter or '_'
inline constexpr CharClasses kIdentPart = 2;   // ASCII letter, '_' or decimal digit
inline constexpr CharClasses kDecimal = 4;     // 0-9
inline constexpr CharClasses kHex = 8;         // 0-9 a-f A-F
inline constexpr CharClasses kBlank = 16;  // white space other than the line end: ' ', '\t', '\r'

inline constexpr std::array<CharClasses, 256> kCharClass = [] {
  std::array<CharClasses, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    const bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    table[c] = static_cast<CharClasses>(
        (letter ? kIdentStart : 0) | (letter || digit ? kIdentPart : 0) | (digit ? kDecimal : 0) |
        (hex ? kHex : 0) | (c == ' ' || c == '\t' || c == '\r' ? kBlank : 0));
  }
  return table;
}();

inline bool hasClass(unsigned char c, CharClasses classes) {
  return (kCharClass[c] & classes) != 0;
}

// The first offset in [from, to) holding one of the bytes `a`, `b`, `c` (repeat one to look
// for fewer), a NUL or a non-ASCII byte; `to` if none. Comments and strings are a large part of Go
// source and mostly plain ASCII: they are crossed a block of sixteen bytes at a time.
inline uint32_t findStopOrSuspect(const char* text, uint32_t from, uint32_t to, char a, char b,
                                  char c) {
  uint32_t pos = from;
  while (to - pos >= ByteBlock::kSize) {
    const ByteBlock block = ByteBlock::load(text + pos);
    const ByteMatches stops = block.equalTo(a) | block.equalTo(b) | block.equalTo(c) |
                              block.equalTo('\0') | block.nonAscii();
    if (stops.any()) return pos + stops.firstMatch();
    pos += ByteBlock::kSize;
  }
  for (; pos < to; ++pos) {
    const char x = text[pos];
    if (x == a || x == b || x == c || x == 0 || static_cast<unsigned char>(x) >= 0x80) return pos;
  }
  return to;
}

// The end of the run of ASCII identifier bytes (letters, digits, '_') starting at `pos`.
// Sixteen bytes at a time: identifier lengths vary too much for a byte loop's exit branch to be
// predicted, and the scanner spends most of its time on identifiers.
inline uint32_t asciiIdentifierEnd(const char* text, uint32_t pos, uint32_t size) {
  while (size - pos >= ByteBlock::kSize) {
    const ByteBlock block = ByteBlock::load(text + pos);
    const ByteMatches identifier =
        block.withBitsSet(0x20).inRange('a', 'z') | block.inRange('0', '9') | block.equalTo('_');
    if (!identifier.all()) return pos + identifier.firstMiss();
    pos += ByteBlock::kSize;
  }
  while (pos < size && hasClass(static_cast<unsigned char>(text[pos]), kIdentPart)) ++pos;
  return pos;
}

// The end of the run of blanks (' ', '\t', '\r') starting at `pos`: the gap between two tokens
// or a line's indentation. A run shorter than sixteen bytes takes one step without a branch on
// its length: a byte loop would mispredict its exit at most tokens (one space, or none, or a few
// tabs).
inline uint32_t blankRunEnd(const char* text, uint32_t pos, uint32_t size) {
  while (size - pos >= ByteBlock::kSize) {
    const ByteBlock block = ByteBlock::load(text + pos);
    const ByteMatches blanks = block.equalTo(' ') | block.equalTo('\t') | block.equalTo('\r');
    if (!blanks.all()) return pos + blanks.firstMiss();
    pos += ByteBlock::kSize;
  }
  while (pos < size && hasClass(static_cast<unsigned char>(text[pos]), kBlank)) ++pos;
  return pos;
}

// Bytes that may continue a number beyond its leading decimal digits: other digits, '_', '.',
// exponents, the imaginary suffix and base prefixes. A run of decimal digits followed by none of
// these is a plain decimal integer.
inline bool mayContinueNumber(unsigned char c) {
  switch (c | 0x20) {  // lower case; maps '.' (0x2E) and digits to themselves
    case '.':
    case '_' | 0x20:
    case 'e':
    case 'p':
    case 'i':
    case 'x':
    case 'b':
    case 'o':
      return true;
    default:
      return c >= '0' && c <= '9';
  }
}

// For each byte, the token it always is on its own (a bracket, ',', ';', '~'), or Tok::Eof when
// it may start a longer operator, or no operator at all.
inline constexpr std::array<Tok, 256> kOneByteToken = [] {
  std::array<Tok, 256> table{};
  table.fill(Tok::Eof);
  auto isOperator = [](std::string_view spelling) {
    const char c = spelling[0];
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));  // not a name or a keyword
  };
  for (size_t k = 0; k < vocabulary::kTokenKinds; ++k) {
    const std::string_view spelling = vocabulary::kFacts[k].spelling;
    if (isOperator(spelling) && spelling.size() == 1) {
      table[static_cast<unsigned char>(spelling[0])] = static_cast<Tok>(k);
    }
  }
  for (size_t k = 0; k < vocabulary::kTokenKinds; ++k) {
    const std::string_view spelling = vocabulary::kFacts[k].spelling;
    if (isOperator(spelling) && spelling.size() > 1) {
      table[static_cast<unsigned char>(spelling[0])] = Tok::Eof;
    }
  }
  return table;
}();
static_assert(kOneByteToken['('] == Tok::LParen && kOneByteToken[','] == Tok::Comma &&
              kOneByteToken['.'] == Tok::Eof && kOneByteToken['+'] == Tok::Eof);

struct Keyword {
  std::string_view spelling;
  Tok kind;
};

// The keywords of tokens.def.
inline constexpr auto kKeywords = std::to_array<Keyword>({
#define VARNEL_TOKEN(Name, spelling, precedence, traits)
#define VARNEL_KEYWORD(Name, spelling, traits) {spelling, Tok::Name},
#include "syntax/tokens.def"
});
static_assert(kKeywords.size() == 25);

// A perfect hash of the 25 keywords (found by search; the static_assert below keeps it
// collision-free): one table probe and one comparison decide any word.
constexpr size_t keywordSlot(char first, char second, size_t length) {
  return (static_cast<unsigned char>(first) + 4u * static_cast<unsigned char>(second) +
          6u * length) &
         63u;
}

// A keyword's slot also holds its spelling packed into two little-endian words, zero-padded:
// compared with a word's first sixteen bytes under a length mask, it decides without a branch.
struct KeywordSlot {
  std::string_view spelling;
  Tok kind = Tok::Ident;
  uint64_t low = 0;   // bytes 0-7
  uint64_t high = 0;  // bytes 8-15
};

inline constexpr std::array<KeywordSlot, 64> kKeywordSlots = [] {
  std::array<KeywordSlot, 64> slots{};
  for (const Keyword& k : kKeywords) {
    KeywordSlot& slot = slots[keywordSlot(k.spelling[0], k.spelling[1], k.spelling.size())];
    slot.spelling = k.spelling;
    slot.kind = k.kind;
    for (size_t i = 0; i < k.spelling.size(); ++i) {
      const uint64_t byte = static_cast<unsigned char>(k.spelling[i]);
      (i < 8 ? slot.low : slot.high) |= byte << (8 * (i % 8));
    }
  }
  return slots;
}();

static_assert(
    [] {
      for (const Keyword& k : kKeywords) {
        if (kKeywordSlots[keywordSlot(k.spelling[0], k.spelling[1], k.spelling.size())].kind !=
            k.kind)
          return false;
      }
      return true;
    }(),
    "keyword hash collision");
static_assert(
    [] {
      for (const Keyword& k : kKeywords) {
        if (k.spelling.size() > 15) return false;
      }
      return true;
    }(),
    "a keyword longer than the sixteen bytes compared at once");

// For each word length up to sixteen, the bits of the two words that hold its bytes.
struct WordMask {
  uint64_t low;
  uint64_t high;
};

inline constexpr std::array<WordMask, 17> kWordMasks = [] {
  std::array<WordMask, 17> masks{};
  for (size_t length = 0; length <= 16; ++length) {
    for (size_t i = 0; i < length; ++i)
      (i < 8 ? masks[length].low : masks[length].high) |= uint64_t{0xFF} << (8 * (i % 8));
  }
  return masks;
}();

// The keyword spelled by `word`, or Tok::Ident. `readable`: how many bytes from word.data() on
// belong to the text (at least word.size()).
inline Tok keywordOrIdent(std::string_view word, size_t readable) {
  const size_t length = word.size();
  if (std::endian::native == std::endian::little && readable >= 16) {
    // Most words are decided here: half of them are keywords, in no predictable order, so a
    // byte loop (or a length check) would mispredict often. Bytes past the word are masked out;
    // a word of sixteen bytes or more keeps them all and cannot match a shorter keyword.
    const KeywordSlot& k = kKeywordSlots[keywordSlot(word[0], word.data()[1], length)];
    uint64_t low;
    uint64_t high;
    std::memcpy(&low, word.data(), sizeof low);
    std::memcpy(&high, word.data() + 8, sizeof high);
    const WordMask& mask = kWordMasks[length < 16 ? length : 16];
    const uint64_t differences =
        ((low & mask.low) ^ k.low) | ((high & mask.high) ^ k.high) | (k.spelling.size() ^ length);
    return differences == 0 ? k.kind : Tok::Ident;
  }
  // Near the end of the text: byte by byte.
  if (length < 2 || length > 11) return Tok::Ident;
  const KeywordSlot& k = kKeywordSlots[keywordSlot(word[0], word[1], length)];
  if (k.spelling.size() != length) return Tok::Ident;
  for (size_t i = 0; i < length; ++i) {
    if (k.spelling[i] != word[i]) return Tok::Ident;
  }
  return k.kind;
}

}  // namespace varnel::syntax::scan
