// Literals: numbers, runes, interpreted and raw strings, escapes; and the checks of the
// characters inside literals and comments.
#include <cstdint>

#include "syntax/scanner.h"
#include "syntax/scanner_chars.h"
#include "text/utf8.h"

namespace varnel::syntax {

using scan::hasClass;
using scan::kDecimal;
using scan::kHex;
using text::DecodedRune;
using text::decodeUtf8;

namespace {

constexpr Pos kNoPos = UINT32_MAX;

// What a run of digits and '_' separators held.
struct DigitRun {
  bool anyDigit = false;
  Pos badSeparator = kNoPos;  // first '_' that does not stand between two digits
  Pos invalidDigit = kNoPos;  // first digit too large for the base (binary and octal)
};

// Reads the digits (of `base`, or any decimal digit when base <= 10) and separators from
// `pos`; returns the offset after them. `afterPrefix`: a '_' right at `pos` follows a base prefix
// ("0x_1"), where it is allowed.
Pos readDigits(std::string_view src, Pos pos, int base, bool afterPrefix, DigitRun& run) {
  const auto* text = reinterpret_cast<const unsigned char*>(src.data());
  const Pos size = static_cast<Pos>(src.size());
  const scan::CharClasses digitClass = base == 16 ? kHex : kDecimal;
  const Pos runStart = pos;
  for (; pos < size; ++pos) {
    const unsigned char c = text[pos];
    if (hasClass(c, digitClass)) {
      run.anyDigit = true;
      if (base < 10 && c - '0' >= base && run.invalidDigit == kNoPos) run.invalidDigit = pos;
    } else if (c == '_') {
      const bool afterDigit = pos > runStart ? hasClass(text[pos - 1], digitClass) : afterPrefix;
      const bool beforeDigit = pos + 1 < size && hasClass(text[pos + 1], digitClass);
      if (!(afterDigit && beforeDigit) && run.badSeparator == kNoPos) run.badSeparator = pos;
    } else {
      break;
    }
  }
  return pos;
}

}  // namespace

Scanner::KindAndEnd Scanner::scanNumber(Pos start) {
  const char* const text = src_.data();
  const Pos size = static_cast<Pos>(src_.size());
  auto lower = [&](Pos i) -> char { return i < size ? static_cast<char>(text[i] | 0x20) : '\0'; };
  Tok kind = Tok::Int;
  int base = 10;
  bool prefixed = false;     // 0x, 0o, 0b
  bool legacyOctal = false;  // 0 followed by digits: octal unless it turns out a float/imaginary
  DigitRun mantissa;
  Pos pos = start;

  if (text[pos] == '0') {
    const char c = lower(pos + 1);
    if (c == 'x' || c == 'o' || c == 'b') {
      base = c == 'x' ? 16 : c == 'o' ? 8 : 2;
      prefixed = true;
      pos += 2;
    } else {
      legacyOctal = true;
    }
  }
  if (prefixed || text[pos] != '.') {
    // Legacy octal digits are read as decimal ones; 8 and 9 are only wrong in an integer.
    pos = readDigits(src_, pos, legacyOctal ? 8 : base, prefixed, mantissa);
  }
  if (pos < size && text[pos] == '.') {
    kind = Tok::Float;
    if (prefixed && base != 16) {
      error(pos, base == 2 ? ErrorCode::BinaryRadixPoint : ErrorCode::OctalRadixPoint);
    }
    pos = readDigits(src_, pos + 1, base == 16 ? 16 : 10, false, mantissa);
  }
  if (!mantissa.anyDigit) {
    error(start, base == 16  ? ErrorCode::HexadecimalNoDigits
                 : base == 8 ? ErrorCode::OctalNoDigits
                             : ErrorCode::BinaryNoDigits);
  }

  const char e = lower(pos);
  if (e == 'e' || e == 'p') {
    if (e == 'e' && prefixed) error(pos, ErrorCode::ExponentNeedsDecimalMantissa);
    if (e == 'p' && base != 16) error(pos, ErrorCode::ExponentNeedsHexadecimalMantissa);
    kind = Tok::Float;
    ++pos;
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) ++pos;
    DigitRun exponent;
    pos = readDigits(src_, pos, 10, false, exponent);
    if (!exponent.anyDigit) error(pos, ErrorCode::ExponentNoDigits);
    if (exponent.badSeparator != kNoPos) {
      error(exponent.badSeparator, ErrorCode::MisplacedDigitSeparator);
    }
  } else if (base == 16 && kind == Tok::Float) {
    error(pos, ErrorCode::HexadecimalMantissaNeedsExponent);
  }

  if (pos < size && text[pos] == 'i') {
    kind = Tok::Imag;
    ++pos;
  }
  if (mantissa.invalidDigit != kNoPos && (prefixed || kind == Tok::Int)) {
    error(mantissa.invalidDigit,
          base == 2 ? ErrorCode::InvalidBinaryDigit : ErrorCode::InvalidOctalDigit);
  }
  if (mantissa.badSeparator != kNoPos) {
    error(mantissa.badSeparator, ErrorCode::MisplacedDigitSeparator);
  }
  return {kind, pos};
}

Pos Scanner::scanEscape(Pos backslash, char quote) {
  const auto* text = reinterpret_cast<const unsigned char*>(src_.data());
  const Pos size = static_cast<Pos>(src_.size());
  Pos pos = backslash + 1;
  if (pos >= size) {
    error(backslash, ErrorCode::UnterminatedEscape);
    return pos;
  }
  int digits = 0;
  uint32_t base = 16;
  uint32_t max = 0x10FFFF;
  switch (text[pos]) {
    case 'a':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'v':
    case '\\':
      return pos + 1;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
      digits = 3, base = 8, max = 255;
      break;
    case 'x':
      ++pos, digits = 2, max = 255;
      break;
    case 'u':
      ++pos, digits = 4;
      break;
    case 'U':
      ++pos, digits = 8;
      break;
    default:
      if (text[pos] == static_cast<unsigned char>(quote)) return pos + 1;
      error(backslash, ErrorCode::UnknownEscape);
      return pos;  // the character after the backslash is read as an ordinary one
  }
  uint32_t value = 0;
  for (int i = 0; i < digits; ++i, ++pos) {
    if (pos >= size) {
      error(backslash, ErrorCode::UnterminatedEscape);
      return pos;
    }
    const unsigned char c = text[pos];
    const bool ok = base == 8 ? (c >= '0' && c <= '7') : hasClass(c, kHex);
    if (!ok) {
      error(pos, ErrorCode::InvalidEscapeCharacter);
      return pos;
    }
    value = value * base + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  if (value > max) {
    error(backslash, max == 255 ? ErrorCode::OctalEscapeAbove255 : ErrorCode::EscapeNotACodePoint);
  } else if (value >= 0xD800 && value < 0xE000 && max != 255) {
    error(backslash, ErrorCode::EscapeIsSurrogateHalf);
  }
  return pos;
}

unsigned Scanner::literalCharacter(Pos pos) {
  const auto* text = reinterpret_cast<const unsigned char*>(src_.data());
  const unsigned char c = text[pos];
  if (c != 0 && c < 0x80) return 1;
  if (c == 0) {
    error(pos, ErrorCode::NulCharacter);
    return 1;
  }
  const DecodedRune r = decodeUtf8(text + pos, text + src_.size());
  if (!r.valid) {
    error(pos, ErrorCode::InvalidUtf8);
  } else if (r.rune == 0xFEFF) {
    // As the Go toolchain has it: a byte-order mark past the start is an error even here.
    error(pos, ErrorCode::MisplacedByteOrderMark);
  }
  return r.size;
}

Pos Scanner::skipTextUntil(Pos from, char stop, char alsoStop) {
  const char* const text = src_.data();
  const Pos size = static_cast<Pos>(src_.size());
  Pos pos = from;
  for (;;) {
    pos = scan::findStopOrSuspect(text, pos, size, stop, alsoStop, alsoStop);
    if (pos >= size || text[pos] == stop || text[pos] == alsoStop) return pos;
    pos += literalCharacter(pos);
  }
}

Pos Scanner::scanString(Pos start) {
  const char* const text = src_.data();
  const Pos size = static_cast<Pos>(src_.size());
  Pos pos = start + 1;
  for (;;) {
    // Plain ASCII needs no check: crossed in wide steps up to a byte that ends or escapes.
    pos = scan::findStopOrSuspect(text, pos, size, '"', '\\', '\n');
    if (pos >= size || text[pos] == '\n') {
      error(start, ErrorCode::UnterminatedString);
      return pos;
    }
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '"') return pos + 1;
    if (c == '\\') {
      pos = scanEscape(pos, '"');
    } else {
      pos += literalCharacter(pos);  // NUL or non-ASCII
    }
  }
}

Pos Scanner::scanRawString(Pos start) {
  const Pos size = static_cast<Pos>(src_.size());
  const Pos close = skipTextUntil(start + 1, '`', '`');
  if (close >= size) {
    error(start, ErrorCode::UnterminatedRawString);
    return size;
  }
  return close + 1;
}

Pos Scanner::scanRune(Pos start) {
  const char* const text = src_.data();
  const Pos size = static_cast<Pos>(src_.size());
  Pos pos = start + 1;
  int characters = 0;
  for (;;) {
    if (pos >= size || text[pos] == '\n') {
      error(start, ErrorCode::UnterminatedRune);
      return pos;
    }
    const char c = text[pos];
    if (c == '\'') {
      if (characters == 0) error(start, ErrorCode::EmptyRune);
      if (characters > 1) error(start, ErrorCode::RuneOfSeveralCharacters);
      return pos + 1;
    }
    pos = c == '\\' ? scanEscape(pos, '\'') : pos + literalCharacter(pos);
    ++characters;
  }
}

}  // namespace varnel::syntax
