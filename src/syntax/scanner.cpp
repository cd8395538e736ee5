// The scanner's main loop: white space, comments (with line directives), identifiers,
// keywords, operators and automatic semicolons. Literals are in scanner_literals.cpp.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "syntax/scanner_chars.h"
#include "syntax/scanner_internal.h"
#include "syntax/scanner_utf8.h"
#include "syntax/unicode_tables.h"

namespace varnel::syntax::detail {

using scan::ByteClass;
using scan::hasClass;
using scan::kBlank;
using scan::kHex;
using scan::kIdentPart;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kLineCommentDirective = "//line ";
constexpr std::string_view kGeneralCommentDirective = "/*line ";

}  // namespace

Scanner::Scanner(std::string_view src, LineTable& lines, ErrorList& errors)
    : src_(src), lines_(lines), errors_(errors) {}

bool Scanner::atLineStart(Pos pos) const {
  if (pos == 0) return true;
  if (src_[pos - 1] == '\n') return true;
  return pos == kBom.size() && src_.substr(0, kBom.size()) == kBom;
}

Scanner::Cursor Scanner::reserve(TokenArray& out, size_t capacity) {
  if (out.capacity_ < capacity) {
    out.tokens_ = std::make_unique_for_overwrite<Token[]>(capacity);
    out.capacity_ = capacity;
  }
  return {out.tokens_.get(), out.tokens_.get() + out.capacity_};
}

Scanner::Cursor Scanner::grow(TokenArray& out, Cursor cursor) {
  const size_t used = static_cast<size_t>(cursor.next - out.tokens_.get());
  const size_t capacity = 2 * out.capacity_;
  auto bigger = std::make_unique_for_overwrite<Token[]>(capacity);
  std::copy(out.tokens_.get(), cursor.next, bigger.get());
  out.tokens_ = std::move(bigger);
  out.capacity_ = capacity;
  return {out.tokens_.get() + used, out.tokens_.get() + capacity};
}

// Which of the three bracket stacks a bracket goes to: ( ) 0, [ ] 1, { } 2.
static_assert(static_cast<int>(Tok::LBrack) - static_cast<int>(Tok::LParen) == 1 &&
              static_cast<int>(Tok::LBrace) - static_cast<int>(Tok::LParen) == 2 &&
              static_cast<int>(Tok::RBrack) - static_cast<int>(Tok::RParen) == 1 &&
              static_cast<int>(Tok::RBrace) - static_cast<int>(Tok::RParen) == 2);

// The main loop: one step per token, comment or run of white space, dispatched on the first
// byte. Each byte is looked at about once: identifiers, comments and string bodies are crossed
// in wide steps (scanner_chars.h).
void Scanner::run(TokenArray& out) {
  const char* const text = src_.data();
  const Pos size = static_cast<Pos>(src_.size());
  Token* const base = reserve(out, size / 4 + 64).next;
  Cursor cursor = {base, base + out.capacity_};
  bool insertSemicolon = false;  // would a line end here end the statement?
  Pos pos = src_.substr(0, kBom.size()) == kBom ? static_cast<Pos>(kBom.size()) : 0;

  auto at = [&](Pos i) -> char { return i < size ? text[i] : '\0'; };
  auto emit = [&](Tok kind, Pos start, uint32_t endOrPartner, bool autoSemicolon) {
    if (cursor.next == cursor.limit) cursor = grow(out, cursor);
    *cursor.next++ = Token{start, endOrPartner, kind, autoSemicolon};
  };
  // A token that is not a bracket; an illegal character leaves the semicolon decision to the
  // tokens around it.
  // gofmt puts one space between many tokens: it is stepped over without a round through the
  // dispatch (whose jump is the loop's costliest branch to predict).
  auto skipOneSpace = [&] { pos += static_cast<Pos>(pos < size && text[pos] == ' '); };
  auto token = [&](Tok kind, Pos start, Pos end) {
    emit(kind, start, end, false);
    if (kind != Tok::Illegal) insertSemicolon = endsStatement(kind);
    pos = end;
    skipOneSpace();
  };

  while (pos < size) {
    const Pos start = pos;
    const auto c = static_cast<unsigned char>(text[pos]);
    switch (scan::kByteClass[c]) {
      case ByteClass::Blank:
        ++pos;
        while (pos < size && hasClass(static_cast<unsigned char>(text[pos]), kBlank)) ++pos;
        continue;
      case ByteClass::Newline:
        if (insertSemicolon) {
          emit(Tok::Semicolon, pos, pos, true);
          insertSemicolon = false;
        }
        pos = scan::tabRunEnd(text, pos + 1, size);  // the next line's indentation
        continue;
      case ByteClass::Letter: {
        Pos end = scan::asciiIdentifierEnd(text, start + 1, size);
        if (end < size && static_cast<unsigned char>(text[end]) >= 0x80) end = identifierEnd(end);
        token(scan::keywordOrIdent(std::string_view(text + start, end - start)), start, end);
        continue;
      }
      case ByteClass::Digit: {
        // Most numbers are plain decimal or hexadecimal integers: take those without the
        // general path (which handles separators, floats, other bases and every error).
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
          token(Tok::Int, start, end);
          continue;
        }
        const KindAndEnd number = scanNumber(start);
        token(number.kind, start, number.end);
        continue;
      }
      case ByteClass::Dot:
        if (at(start + 1) >= '0' && at(start + 1) <= '9') {
          const KindAndEnd number = scanNumber(start);
          token(number.kind, start, number.end);
          continue;
        }
        break;  // an operator
      case ByteClass::Slash:
        if (at(start + 1) == '/') {
          pos = skipLineComment(start);  // the line end is left to the loop: it may end a statement
          continue;
        }
        if (at(start + 1) == '*') {
          bool spansLineEnd = false;
          pos = skipGeneralComment(start, spansLineEnd);
          if (spansLineEnd && insertSemicolon) {
            emit(Tok::Semicolon, start, start, true);
            insertSemicolon = false;
          }
          continue;
        }
        break;  // an operator
      case ByteClass::Quote:
        token(Tok::String, start, scanString(start));
        continue;
      case ByteClass::BackQuote:
        token(Tok::String, start, scanRawString(start));
        continue;
      case ByteClass::Apostrophe:
        token(Tok::Char, start, scanRune(start));
        continue;
      case ByteClass::Bracket: {
        const Tok kind = scan::kOperators[scan::kOperatorsByFirstByte[c].begin].kind;
        const auto index = static_cast<TokenIndex>(cursor.next - out.tokens_.get());
        if (isOpeningBracket(kind)) {
          out.open_[static_cast<size_t>(kind) - static_cast<size_t>(Tok::LParen)].push_back(index);
          emit(kind, start, kNoPartner, false);  // until its partner turns up
        } else {
          auto& open = out.open_[static_cast<size_t>(kind) - static_cast<size_t>(Tok::RParen)];
          TokenIndex partner = kNoPartner;
          if (!open.empty()) {
            partner = open.back();
            open.pop_back();
            out.tokens_[partner].endOrPartner = index;
          }
          emit(kind, start, partner, false);
        }
        insertSemicolon = endsStatement(kind);
        ++pos;
        skipOneSpace();
        continue;
      }
      case ByteClass::Operator:
        break;
      case ByteClass::Other: {
        const KindAndEnd other = illegalCharacter(start);
        token(other.kind, start, other.end);
        continue;
      }
    }
    // The longest operator starting here: the candidates run from longest to the single byte.
    const scan::OperatorRange range = scan::kOperatorsByFirstByte[c];
    const scan::Operator* op = &scan::kOperators[range.begin];
    for (const scan::Operator* last = op + range.count - 1; op != last; ++op) {
      const std::string_view s = op->spelling;
      if (at(start + 1) == s[1] && (s.size() == 2 || at(start + 2) == s[2])) break;
    }
    token(op->kind, start, start + static_cast<Pos>(op->spelling.size()));
  }
  if (insertSemicolon) emit(Tok::Semicolon, size, size, true);
  emit(Tok::Eof, size, size, false);
  out.size_ = static_cast<size_t>(cursor.next - out.tokens_.get());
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
    error(start, "invalid NUL character");
    return {Tok::Illegal, start + 1};
  }
  if (c < 0x80) {
    error(start, "invalid character");
    return {Tok::Illegal, start + 1};
  }
  const DecodedRune r = decodeUtf8(text + start, text + src_.size());
  if (!r.valid) {
    error(start, "invalid UTF-8 encoding");
    return {Tok::Illegal, start + 1};
  }
  if (isUnicodeLetter(r.rune)) return {Tok::Ident, identifierEnd(start + r.size)};
  if (r.rune == 0xFEFF) {
    error(start, "invalid byte order mark: only allowed at the start of the text");
  } else if (isUnicodeDigit(r.rune)) {
    error(start, "identifier cannot begin with a digit");
  } else {
    error(start, "invalid character");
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
    if (auto line = parseLineDirective(src_.substr(textStart, textEnd - textStart))) {
      lines_.addDirective(end < size ? end + 1 : size, *line);
    }
  }
  return end;  // the line end itself is left to the caller: it may end a statement
}

Pos Scanner::skipGeneralComment(Pos start, bool& spansLineEnd) {
  const char* const text = src_.data();
  const Pos size = static_cast<Pos>(src_.size());
  Pos close = start + 2;  // offset of the closing "*/", or the text size when there is none
  spansLineEnd = false;
  for (;;) {
    close = skipTextUntil(close, '*', '\n');
    if (close >= size) break;
    if (text[close] == '\n') {
      spansLineEnd = true;
    } else if (close + 1 < size && text[close + 1] == '/') {
      break;
    }
    ++close;
  }
  if (close == size) {
    error(start, "comment not terminated");
    return size;
  }
  const Pos end = close + 2;
  if (text[start + 2] == 'l' &&  // in bounds: the comment is closed after it
      src_.substr(start, kGeneralCommentDirective.size()) == kGeneralCommentDirective &&
      start + kGeneralCommentDirective.size() <= close) {
    const Pos textStart = start + static_cast<Pos>(kGeneralCommentDirective.size());
    if (auto line = parseLineDirective(src_.substr(textStart, close - textStart))) {
      lines_.addDirective(end, *line);
    }
  }
  return end;
}

}  // namespace varnel::syntax::detail

namespace varnel::syntax {

void tokenize(std::string_view src, LineTable& lines, ErrorList& errors, TokenArray& out) {
  out.clear();
  detail::Scanner(src, lines, errors).run(out);
}

}  // namespace varnel::syntax
