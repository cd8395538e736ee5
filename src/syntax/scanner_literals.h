// Literals (numbers, runes, interpreted and raw strings, escapes) and the checks of the
// characters inside literals and comments. Each function takes the text and the literal's first
// byte and returns the offset just past it. `report(pos, code)` receives every lexical error on
// the way: the scanner passes a reporter that records them, the token array's end lookup
// (which scans a literal again) one that drops them, so both find the same end by the same code.
#pragma once

#include <cstdint>
#include <string_view>

#include "syntax/errors.h"
#include "syntax/scanner_chars.h"
#include "syntax/scanner_utf8.h"
#include "syntax/token.h"
#include "syntax/unicode_tables.h"

namespace varnel::syntax::scan {

// A reporter for scanning again what has been scanned (and reported) once.
struct IgnoreErrors {
  void operator()(Pos, ErrorCode) const {}
};

struct KindAndEnd {
  Tok kind;
  Pos end;
};

namespace literal_detail {

inline constexpr Pos kNoPos = UINT32_MAX;

// What a run of digits and '_' separators held.
struct DigitRun {
  bool anyDigit = false;
  Pos badSeparator = kNoPos;  // first '_' that does not stand between two digits
  Pos invalidDigit = kNoPos;  // first digit too large for the base (binary and octal)
};

// Reads the digits (of `base`, or any decimal digit when base <= 10) and separators from
// `pos`; returns the offset after them. `afterPrefix`: a '_' right at `pos` follows a base prefix
// ("0x_1"), where it is allowed.
inline Pos readDigits(std::string_view src, Pos pos, int base, bool afterPrefix, DigitRun& run) {
  const auto* text = reinterpret_cast<const unsigned char*>(src.data());
  const Pos size = static_cast<Pos>(src.size());
  const CharClass digitClass = base == 16 ? kHex : kDecimal;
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

}  // namespace literal_detail

// A number starting at `start` (a digit, or '.' before a digit): its kind and end.
template <class Report>
KindAndEnd scanNumber(std::string_view src, Pos start, Report&& report) {
  using literal_detail::DigitRun;
  using literal_detail::kNoPos;
  using literal_detail::readDigits;
  const char* const text = src.data();
  const Pos size = static_cast<Pos>(src.size());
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
    pos = readDigits(src, pos, legacyOctal ? 8 : base, prefixed, mantissa);
  }
  if (pos < size && text[pos] == '.') {
    kind = Tok::Float;
    if (prefixed && base != 16) {
      report(pos, base == 2 ? ErrorCode::BinaryRadixPoint : ErrorCode::OctalRadixPoint);
    }
    pos = readDigits(src, pos + 1, base == 16 ? 16 : 10, false, mantissa);
  }
  if (!mantissa.anyDigit) {
    report(start, base == 16  ? ErrorCode::HexadecimalNoDigits
                  : base == 8 ? ErrorCode::OctalNoDigits
                              : ErrorCode::BinaryNoDigits);
  }

  const char e = lower(pos);
  if (e == 'e' || e == 'p') {
    if (e == 'e' && prefixed) report(pos, ErrorCode::ExponentNeedsDecimalMantissa);
    if (e == 'p' && base != 16) report(pos, ErrorCode::ExponentNeedsHexadecimalMantissa);
    kind = Tok::Float;
    ++pos;
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) ++pos;
    DigitRun exponent;
    pos = readDigits(src, pos, 10, false, exponent);
    if (!exponent.anyDigit) report(pos, ErrorCode::ExponentNoDigits);
    if (exponent.badSeparator != kNoPos) {
      report(exponent.badSeparator, ErrorCode::MisplacedDigitSeparator);
    }
  } else if (base == 16 && kind == Tok::Float) {
    report(pos, ErrorCode::HexadecimalMantissaNeedsExponent);
  }

  if (pos < size && text[pos] == 'i') {
    kind = Tok::Imag;
    ++pos;
  }
  if (mantissa.invalidDigit != kNoPos && (prefixed || kind == Tok::Int)) {
    report(mantissa.invalidDigit,
           base == 2 ? ErrorCode::InvalidBinaryDigit : ErrorCode::InvalidOctalDigit);
  }
  if (mantissa.badSeparator != kNoPos) {
    report(mantissa.badSeparator, ErrorCode::MisplacedDigitSeparator);
  }
  return {kind, pos};
}

// The escape at `backslash` inside a literal closed by `quote`: returns the offset after it.
template <class Report>
Pos scanEscape(std::string_view src, Pos backslash, char quote, Report&& report) {
  const auto* text = reinterpret_cast<const unsigned char*>(src.data());
  const Pos size = static_cast<Pos>(src.size());
  Pos pos = backslash + 1;
  if (pos >= size) {
    report(backslash, ErrorCode::UnterminatedEscape);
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
      report(backslash, ErrorCode::UnknownEscape);
      return pos;  // the character after the backslash is read as an ordinary one
  }
  uint32_t value = 0;
  for (int i = 0; i < digits; ++i, ++pos) {
    if (pos >= size) {
      report(backslash, ErrorCode::UnterminatedEscape);
      return pos;
    }
    const unsigned char c = text[pos];
    const bool ok = base == 8 ? (c >= '0' && c <= '7') : hasClass(c, kHex);
    if (!ok) {
      report(pos, ErrorCode::InvalidEscapeCharacter);
      return pos;
    }
    value = value * base + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  if (value > max) {
    report(backslash, max == 255 ? ErrorCode::OctalEscapeAbove255 : ErrorCode::EscapeNotACodePoint);
  } else if (value >= 0xD800 && value < 0xE000 && max != 255) {
    report(backslash, ErrorCode::EscapeIsSurrogateHalf);
  }
  return pos;
}

// The character at `pos` inside a literal or comment: reports NUL, invalid UTF-8 and a
// byte-order mark; returns its size.
template <class Report>
unsigned literalCharacter(std::string_view src, Pos pos, Report&& report) {
  const auto* text = reinterpret_cast<const unsigned char*>(src.data());
  const unsigned char c = text[pos];
  if (c != 0 && c < 0x80) return 1;
  if (c == 0) {
    report(pos, ErrorCode::NulCharacter);
    return 1;
  }
  const DecodedRune r = decodeUtf8(text + pos, text + src.size());
  if (!r.valid) {
    report(pos, ErrorCode::InvalidUtf8);
  } else if (r.rune == 0xFEFF) {
    // As the Go toolchain has it: a byte-order mark past the start is an error even here.
    report(pos, ErrorCode::MisplacedByteOrderMark);
  }
  return r.size;
}

// Inside a comment or raw string: the offset of the first `stop` or `alsoStop` byte at or after
// `from` (or the text size), reporting what literalCharacter reports on the way.
template <class Report>
Pos skipTextUntil(std::string_view src, Pos from, char stop, char alsoStop, Report&& report) {
  const char* const text = src.data();
  const Pos size = static_cast<Pos>(src.size());
  Pos pos = from;
  for (;;) {
    pos = findStopOrSuspect(text, pos, size, stop, alsoStop, alsoStop);
    if (pos >= size || text[pos] == stop || text[pos] == alsoStop) return pos;
    pos += literalCharacter(src, pos, report);
  }
}

template <class Report>
Pos scanString(std::string_view src, Pos start, Report&& report) {
  const char* const text = src.data();
  const Pos size = static_cast<Pos>(src.size());
  Pos pos = start + 1;
  for (;;) {
    // Plain ASCII needs no check: crossed in wide steps up to a byte that ends or escapes.
    pos = findStopOrSuspect(text, pos, size, '"', '\\', '\n');
    if (pos >= size || text[pos] == '\n') {
      report(start, ErrorCode::UnterminatedString);
      return pos;
    }
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '"') return pos + 1;
    if (c == '\\') {
      pos = scanEscape(src, pos, '"', report);
    } else {
      pos += literalCharacter(src, pos, report);  // NUL or non-ASCII
    }
  }
}

template <class Report>
Pos scanRawString(std::string_view src, Pos start, Report&& report) {
  const Pos size = static_cast<Pos>(src.size());
  const Pos close = skipTextUntil(src, start + 1, '`', '`', report);
  if (close >= size) {
    report(start, ErrorCode::UnterminatedRawString);
    return size;
  }
  return close + 1;
}

template <class Report>
Pos scanRune(std::string_view src, Pos start, Report&& report) {
  const char* const text = src.data();
  const Pos size = static_cast<Pos>(src.size());
  Pos pos = start + 1;
  int characters = 0;
  for (;;) {
    if (pos >= size || text[pos] == '\n') {
      report(start, ErrorCode::UnterminatedRune);
      return pos;
    }
    const char c = text[pos];
    if (c == '\'') {
      if (characters == 0) report(start, ErrorCode::EmptyRune);
      if (characters > 1) report(start, ErrorCode::RuneOfSeveralCharacters);
      return pos + 1;
    }
    pos = c == '\\' ? scanEscape(src, pos, '\'', report) : pos + literalCharacter(src, pos, report);
    ++characters;
  }
}

// The end of the identifier whose letters and digits run on from `pos` (Unicode ones included).
inline Pos identifierEnd(std::string_view src, Pos pos) {
  const auto* text = reinterpret_cast<const unsigned char*>(src.data());
  const Pos size = static_cast<Pos>(src.size());
  for (;;) {
    while (pos < size && hasClass(text[pos], kIdentPart)) ++pos;
    if (pos >= size || text[pos] < 0x80) return pos;
    const DecodedRune r = decodeUtf8(text + pos, text + size);
    if (!r.valid || !(isUnicodeLetter(r.rune) || isUnicodeDigit(r.rune))) return pos;
    pos += r.size;
  }
}

// A byte that starts no ASCII token: NUL, another ASCII byte that Go does not use, or the first
// byte of a non-ASCII character. A Unicode letter starts an identifier; anything else is an
// illegal character (one byte when it is not valid UTF-8).
template <class Report>
KindAndEnd scanOther(std::string_view src, Pos start, Report&& report) {
  const auto* text = reinterpret_cast<const unsigned char*>(src.data());
  const unsigned char c = text[start];
  if (c == 0) {
    report(start, ErrorCode::NulCharacter);
    return {Tok::Illegal, start + 1};
  }
  if (c < 0x80) {
    report(start, ErrorCode::InvalidCharacter);
    return {Tok::Illegal, start + 1};
  }
  const DecodedRune r = decodeUtf8(text + start, text + src.size());
  if (!r.valid) {
    report(start, ErrorCode::InvalidUtf8);
    return {Tok::Illegal, start + 1};
  }
  if (isUnicodeLetter(r.rune)) return {Tok::Ident, identifierEnd(src, start + r.size)};
  if (r.rune == 0xFEFF) {
    report(start, ErrorCode::MisplacedByteOrderMark);
  } else if (isUnicodeDigit(r.rune)) {
    report(start, ErrorCode::IdentifierStartsWithDigit);
  } else {
    report(start, ErrorCode::InvalidCharacter);
  }
  return {Tok::Illegal, start + r.size};
}

}  // namespace varnel::syntax::scan
