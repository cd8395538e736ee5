// The scanner's main loop: white space, comments (with line directives), identifiers,
// keywords, operators and automatic semicolons. Literals are in scanner_literals.cpp.
#include "syntax/scanner.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "syntax/scanner_chars.h"
#include "syntax/unicode_tables.h"
#include "text/utf8.h"

namespace varnel::syntax {

using scan::hasClass;
using scan::kBlank;
using scan::kHex;
using scan::kIdentPart;
using scan::kIdentStart;
using text::DecodedRune;
using text::decodeUtf8;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kLineCommentDirective = "//line ";
constexpr std::string_view kGeneralCommentDirective = "/*line ";

// Builds a Token from a 64-bit word (kind, flag, start) and the end. Written field by field,
// g++ assembles the returned registers through narrow stack stores and a wide reload, a
// store-forwarding stall on every token that cost a third of the scanning time.
Token makeToken(Tok kind, bool autoSemicolon, Pos start, Pos end) {
  if constexpr (std::endian::native != std::endian::little) {
    return Token{kind, autoSemicolon, start, end};
  }
  static_assert(sizeof(Token) == 12 && offsetof(Token, autoSemicolon) == 1 &&
                offsetof(Token, start) == 4 && offsetof(Token, end) == 8);
  const uint64_t head = static_cast<uint64_t>(kind) | (static_cast<uint64_t>(autoSemicolon) << 8) |
                        (static_cast<uint64_t>(start) << 32);
  Token token;
  std::memcpy(static_cast<void*>(&token), &head, sizeof head);
  token.end = end;
  return token;
}

}  // namespace

Scanner::Scanner(std::string_view src, LineTable& lines, ErrorList& errors)
    : Scanner(src, Records::ErrorsAndDirectives, &lines, &errors) {
  if (src_.substr(0, kBom.size()) == kBom) offset_ = static_cast<Pos>(kBom.size());
}

Scanner::Scanner(std::string_view src, Records records, LineTable* lines, ErrorList* errors)
    : src_(src), records_(records), lines_(lines), errors_(errors) {}

// Past `after` the scanner's whole state is where it stands and whether a line end there
// ends the statement; both follow from the token.
Scanner Scanner::lookAheadFrom(std::string_view src, const Token& after) {
  Scanner ahead(src, Records::Nothing, nullptr, nullptr);
  ahead.offset_ = after.end;
  ahead.insertSemicolon_ = endsStatement(after.kind);
  return ahead;
}

bool Scanner::atLineStart(Pos pos) const {
  if (pos == 0) return true;
  if (src_[pos - 1] == '\n') return true;
  return pos == kBom.size() && src_.substr(0, kBom.size()) == kBom;
}

Token Scanner::next() {
  const char* const text = src_.data();
  const Pos size = static_cast<Pos>(src_.size());
  for (;;) {
    Pos pos = offset_;
    // gofmt puts one space between many tokens: that one is stepped over without a branch, and
    // only a longer run (alignment, indentation) takes the wide step.
    if (pos < size)
      pos += static_cast<Pos>(hasClass(static_cast<unsigned char>(text[pos]), kBlank));
    for (;;) {
      if (pos < size && hasClass(static_cast<unsigned char>(text[pos]), kBlank)) {
        pos = scan::blankRunEnd(text, pos + 1, size);
      }
      if (pos >= size || text[pos] != '\n') break;
      if (insertSemicolon_) {
        insertSemicolon_ = false;
        offset_ = pos + 1;
        return makeToken(Tok::Semicolon, true, pos, pos);
      }
      ++pos;
    }
    if (pos >= size) {
      offset_ = size;
      if (insertSemicolon_) {
        insertSemicolon_ = false;
        return makeToken(Tok::Semicolon, true, size, size);
      }
      return makeToken(Tok::Eof, false, size, size);
    }

    const Pos start = pos;
    const auto c = static_cast<unsigned char>(text[pos]);
    auto at = [&](Pos i) -> char { return i < size ? text[i] : '\0'; };
    // Records the token's end and what a line end after it would mean.
    auto finish = [&](Tok kind, Pos end) -> Token {
      offset_ = end;
      // An illegal character leaves the semicolon decision to the tokens around it.
      if (kind != Tok::Illegal) insertSemicolon_ = endsStatement(kind);
      return makeToken(kind, false, start, end);
    };

    if (hasClass(c, kIdentStart)) {
      Pos end = scan::asciiIdentifierEnd(text, start + 1, size);
      if (end < size && static_cast<unsigned char>(text[end]) >= 0x80) end = identifierEnd(end);
      return finish(scan::keywordOrIdent(src_.substr(start, end - start), size - start), end);
    }
    // Brackets and commas, the commonest tokens after identifiers, are taken before the operator
    // switch, whose jump is the loop's hardest branch to predict.
    if (const Tok one = scan::kOneByteToken[c]; one != Tok::Eof) return finish(one, start + 1);
    if (c <= '9' && c >= '0') {
      // Most numbers are plain decimal or hexadecimal integers: take those without the general
      // path (which handles separators, floats, other bases and every error).
      Pos end = start + 1;
      if (c != '0') {
        while (end < size && text[end] >= '0' && text[end] <= '9') ++end;
      } else if ((at(end) | 0x20) == 'x') {
        ++end;
        while (end < size && hasClass(static_cast<unsigned char>(text[end]), kHex)) ++end;
        if (end == start + 2) end = start;  // "0x" without digits: not plain
      }
      if (end > start &&
          (end >= size || !scan::mayContinueNumber(static_cast<unsigned char>(text[end])))) {
        return finish(Tok::Int, end);
      }
    }
    if (c <= '9' && (c >= '0' || (c == '.' && at(start + 1) >= '0' && at(start + 1) <= '9'))) {
      const KindAndEnd number = scanNumber(start);
      return finish(number.kind, number.end);
    }
    Tok kind = Tok::Illegal;
    Pos end = start + 1;
    {
      // Picks the longest operator: `two` when the next byte is `second`, else `one`.
      auto pick = [&](char second, Tok two, Tok one) {
        if (at(start + 1) == second) {
          end = start + 2;
          return two;
        }
        return one;
      };
      switch (c) {
        case '/':
          if (at(start + 1) == '/') {
            offset_ = skipLineComment(start);
            continue;
          }
          if (at(start + 1) == '*') {
            bool spansLineEnd = false;
            offset_ = skipGeneralComment(start, spansLineEnd);
            if (spansLineEnd && insertSemicolon_) {
              insertSemicolon_ = false;
              return makeToken(Tok::Semicolon, true, start, start);
            }
            continue;
          }
          kind = pick('=', Tok::QuoAssign, Tok::Quo);
          break;
        case '(':
          kind = Tok::LParen;
          break;
        case ')':
          kind = Tok::RParen;
          break;
        case '[':
          kind = Tok::LBrack;
          break;
        case ']':
          kind = Tok::RBrack;
          break;
        case '{':
          kind = Tok::LBrace;
          break;
        case '}':
          kind = Tok::RBrace;
          break;
        case ',':
          kind = Tok::Comma;
          break;
        case ';':
          kind = Tok::Semicolon;
          break;
        case '~':
          kind = Tok::Tilde;
          break;
        case '.':
          if (at(start + 1) == '.' && at(start + 2) == '.') {
            kind = Tok::Ellipsis;
            end = start + 3;
          } else {
            kind = Tok::Period;
          }
          break;
        case ':':
          kind = pick('=', Tok::Define, Tok::Colon);
          break;
        case '=':
          kind = pick('=', Tok::Eql, Tok::Assign);
          break;
        case '!':
          kind = pick('=', Tok::Neq, Tok::Not);
          break;
        case '*':
          kind = pick('=', Tok::MulAssign, Tok::Mul);
          break;
        case '%':
          kind = pick('=', Tok::RemAssign, Tok::Rem);
          break;
        case '^':
          kind = pick('=', Tok::XorAssign, Tok::Xor);
          break;
        case '+':
          kind = at(start + 1) == '+' ? (end = start + 2, Tok::Inc)
                                      : pick('=', Tok::AddAssign, Tok::Add);
          break;
        case '-':
          kind = at(start + 1) == '-' ? (end = start + 2, Tok::Dec)
                                      : pick('=', Tok::SubAssign, Tok::Sub);
          break;
        case '|':
          kind = at(start + 1) == '|' ? (end = start + 2, Tok::LOr)
                                      : pick('=', Tok::OrAssign, Tok::Or);
          break;
        case '&':
          if (at(start + 1) == '^') {
            end = start + 2;
            kind = Tok::AndNot;
            if (at(start + 2) == '=') {
              end = start + 3;
              kind = Tok::AndNotAssign;
            }
          } else if (at(start + 1) == '&') {
            end = start + 2;
            kind = Tok::LAnd;
          } else {
            kind = pick('=', Tok::AndAssign, Tok::And);
          }
          break;
        case '<':
          if (at(start + 1) == '<') {
            end = start + 2;
            kind = Tok::Shl;
            if (at(start + 2) == '=') {
              end = start + 3;
              kind = Tok::ShlAssign;
            }
          } else if (at(start + 1) == '-') {
            end = start + 2;
            kind = Tok::Arrow;
          } else {
            kind = pick('=', Tok::Leq, Tok::Lss);
          }
          break;
        case '>':
          if (at(start + 1) == '>') {
            end = start + 2;
            kind = Tok::Shr;
            if (at(start + 2) == '=') {
              end = start + 3;
              kind = Tok::ShrAssign;
            }
          } else {
            kind = pick('=', Tok::Geq, Tok::Gtr);
          }
          break;
        case '"':
          kind = Tok::String;
          end = scanString(start);
          break;
        case '`':
          kind = Tok::String;
          end = scanRawString(start);
          break;
        case '\'':
          kind = Tok::Char;
          end = scanRune(start);
          break;
        default: {
          const KindAndEnd other = illegalCharacter(start);
          kind = other.kind;
          end = other.end;
          break;
        }
      }
    }
    return finish(kind, end);
  }
}

Pos Scanner::identifierEnd(Pos pos) const {
  const auto* text = reinterpret_cast<const unsigned char*>(src_.data());
  const Pos size = static_cast<Pos>(src_.size());
  for (;;) {
    while (pos < size && hasClass(text[pos], kIdentPart)) ++pos;
    if (pos >= size || text[pos] < 0x80) return pos;
    const DecodedRune r = decodeUtf8(text + pos, text + size);
    if (!r.valid || !(isUnicodeLetter(r.rune) || isUnicodeDigit(r.rune))) return pos;
    pos += r.size;
  }
}

Scanner::KindAndEnd Scanner::illegalCharacter(Pos start) {
  const auto* text = reinterpret_cast<const unsigned char*>(src_.data());
  const unsigned char c = text[start];
  if (c == 0) {
    error(start, ErrorCode::NulCharacter);
    return {Tok::Illegal, start + 1};
  }
  if (c < 0x80) {
    error(start, ErrorCode::InvalidCharacter);
    return {Tok::Illegal, start + 1};
  }
  const DecodedRune r = decodeUtf8(text + start, text + src_.size());
  if (!r.valid) {
    error(start, ErrorCode::InvalidUtf8);
    return {Tok::Illegal, start + 1};
  }
  if (isUnicodeLetter(r.rune)) return {Tok::Ident, identifierEnd(start + r.size)};
  if (r.rune == 0xFEFF) {
    error(start, ErrorCode::MisplacedByteOrderMark);
  } else if (isUnicodeDigit(r.rune)) {
    error(start, ErrorCode::IdentifierStartsWithDigit);
  } else {
    error(start, ErrorCode::InvalidCharacter);
  }
  return {Tok::Illegal, start + r.size};
}

Pos Scanner::skipLineComment(Pos start) {
  const char* const text = src_.data();
  const Pos size = static_cast<Pos>(src_.size());
  const Pos end = skipTextUntil(start + 2, '\n', '\n');
  if (start + 2 < size && text[start + 2] == 'l' &&
      src_.substr(start, kLineCommentDirective.size()) == kLineCommentDirective &&
      atLineStart(start)) {
    Pos textEnd = end;
    const Pos textStart = start + static_cast<Pos>(kLineCommentDirective.size());
    if (textEnd > textStart && text[textEnd - 1] == '\r') --textEnd;
    lineDirective(textStart, textEnd, end < size ? end + 1 : size);
  }
  return end;  // the line end itself is left to the caller: it may end a statement
}

Pos Scanner::skipGeneralComment(Pos start, bool& spansLineEnd) {
  const char* const text = src_.data();
  const Pos size = static_cast<Pos>(src_.size());
  Pos close = start + 2;  // offset of the closing "*/", or the text size when there is none
  spansLineEnd = false;
  for (;;) {
    close = skipTextUntil(close, '*', '\n');  // one pass finds both the end and any line end
    if (close >= size) break;
    if (text[close] == '\n') {
      spansLineEnd = true;
    } else if (close + 1 < size && text[close + 1] == '/') {
      break;
    }
    ++close;
  }
  if (close == size) {
    error(start, ErrorCode::UnterminatedComment);
    return size;
  }
  const Pos end = close + 2;
  if (text[start + 2] == 'l' &&  // in bounds: the comment is closed after it
      src_.substr(start, kGeneralCommentDirective.size()) == kGeneralCommentDirective &&
      start + kGeneralCommentDirective.size() <= close) {
    const Pos textStart = start + static_cast<Pos>(kGeneralCommentDirective.size());
    lineDirective(textStart, close, end);
  }
  return end;
}

// A valid directive renumbers the lines from `from` on; an invalid one is a lexical error at
// its faulty number and changes nothing. A scanner recording nothing does not read it.
void Scanner::lineDirective(Pos textStart, Pos textEnd, Pos from) {
  if (records_ == Records::Nothing) return;
  const DirectiveReading reading = parseLineDirective(src_.substr(textStart, textEnd - textStart));
  if (reading.error) {
    error(textStart + static_cast<Pos>(reading.errorAt), *reading.error);
  } else if (reading.line) {
    lines_->addDirective(from, *reading.line);
  }
}

}  // namespace varnel::syntax
