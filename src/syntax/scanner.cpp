// The scanner: one loop over the text writes the whole token array (white space, comments with
// their line directives, identifiers, keywords, operators and automatic semicolons). Literals
// are scanned by scanner_literals.h.
#include "syntax/scanner.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "syntax/scanner_chars.h"
#include "syntax/scanner_literals.h"
#include "syntax/scanner_utf8.h"

namespace varnel::syntax {

using scan::hasClass;
using scan::kBlank;
using scan::kHex;
using scan::kIdentStart;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kLineCommentDirective = "//line ";
constexpr std::string_view kGeneralCommentDirective = "/*line ";

}  // namespace

namespace detail {

class Scanner {
 public:
  // `src`, `lines` and `errors` must outlive the scanner.
  Scanner(std::string_view src, LineTable& lines, ErrorList& errors)
      : src_(src), lines_(lines), errors_(errors) {}

  // Scans the whole text into `out`.
  void run(TokenArray& out);

 private:
  // Hands each lexical error to the error list.
  struct Record {
    ErrorList& errors;
    void operator()(Pos pos, ErrorCode code) const { errors.add(pos, code); }
  };
  Record report() { return Record{errors_}; }

  // Storage in `out` for the most tokens `src_` can hold: every token but an inserted semicolon
  // and the end takes at least a byte no other token takes, and a line end or comment that
  // inserts a semicolon is no token's byte.
  static void reserve(TokenArray& out, size_t tokens);

  // Each of these starts at the comment's first byte and returns the offset just past its end,
  // reporting any error and recording any line directive on the way.
  Pos skipLineComment(Pos start);
  Pos skipGeneralComment(Pos start, bool& spansLineEnd);  // `spansLineEnd`: holds a line end
  bool atLineStart(Pos pos) const;
  // The text of a comment of the line directive form, from `textStart` to `textEnd`; a valid
  // directive numbers the lines from `from` on.
  void lineDirective(Pos textStart, Pos textEnd, Pos from);

  std::string_view src_;
  LineTable& lines_;
  ErrorList& errors_;
};

void Scanner::reserve(TokenArray& out, size_t tokens) {
  if (out.capacity_ < tokens) {
    out.codes_.reset();  // before the next allocation: never both at once
    out.starts_.reset();
    out.capacity_ = 0;
    out.codes_ = std::make_unique_for_overwrite<uint8_t[]>(tokens);
    out.starts_ = std::make_unique_for_overwrite<Pos[]>(tokens);
    out.capacity_ = tokens;
  }
}

bool Scanner::atLineStart(Pos pos) const {
  if (pos == 0) return true;
  if (src_[pos - 1] == '\n') return true;
  return pos == kBom.size() && src_.substr(0, kBom.size()) == kBom;
}

void Scanner::run(TokenArray& out) {
  const char* const text = src_.data();
  const Pos size = static_cast<Pos>(src_.size());
  reserve(out, src_.size() + 2);
  out.src_ = src_;
  bool insertSemicolon = false;  // would a line end here end a statement?
  uint8_t* const codes = out.codes_.get();
  Pos* const starts = out.starts_.get();
  size_t count = 0;
  auto emitCode = [&](uint8_t code, Pos start) {
    codes[count] = code;
    starts[count] = start;
    ++count;
  };
  auto emitInsertedSemicolon = [&](Pos at) {
    insertSemicolon = false;
    emitCode(TokenArray::kAutoSemicolon, at);
  };

  Pos pos = src_.substr(0, kBom.size()) == kBom ? static_cast<Pos>(kBom.size()) : 0;
  for (;;) {
    // gofmt puts one space between many tokens: that one is stepped over without a branch, and
    // only a longer run (alignment, indentation) takes the wide step.
    if (pos < size)
      pos += static_cast<Pos>(hasClass(static_cast<unsigned char>(text[pos]), kBlank));
    for (;;) {
      if (pos < size && hasClass(static_cast<unsigned char>(text[pos]), kBlank)) {
        pos = scan::blankRunEnd(text, pos + 1, size);
      }
      if (pos >= size || text[pos] != '\n') break;
      if (insertSemicolon) {
        emitInsertedSemicolon(pos);
      }
      ++pos;
    }
    if (pos >= size) break;

    const Pos start = pos;
    const auto c = static_cast<unsigned char>(text[pos]);
    auto at = [&](Pos i) -> char { return i < size ? text[i] : '\0'; };
    // Records the token and what a line end after it would mean.
    auto finish = [&](Tok kind, Pos end) {
      emitCode(TokenArray::codeOf(kind, end - start), start);
      pos = end;
      // An illegal character leaves the semicolon decision to the tokens around it.
      if (kind != Tok::Illegal) insertSemicolon = endsStatement(kind);
    };

    if (hasClass(c, kIdentStart)) {
      Pos end = scan::asciiIdentifierEnd(text, start + 1, size);
      if (end < size && static_cast<unsigned char>(text[end]) >= 0x80) {
        end = scan::identifierEnd(src_, end);
      }
      finish(scan::keywordOrIdent(src_.substr(start, end - start), size - start), end);
      continue;
    }
    // Brackets and commas, the commonest tokens after identifiers, are taken before the operator
    // switch, whose jump is the loop's hardest branch to predict.
    if (const Tok one = scan::kOneByteToken[c]; one != Tok::Eof) {
      finish(one, start + 1);
      continue;
    }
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
        finish(Tok::Int, end);
        continue;
      }
    }
    if (c <= '9' && (c >= '0' || (c == '.' && at(start + 1) >= '0' && at(start + 1) <= '9'))) {
      const scan::KindAndEnd number = scan::scanNumber(src_, start, report());
      finish(number.kind, number.end);
      continue;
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
            pos =
                skipLineComment(start);  // the line end is left to the loop: it may end a statement
            continue;
          }
          if (at(start + 1) == '*') {
            bool spansLineEnd = false;
            pos = skipGeneralComment(start, spansLineEnd);
            if (spansLineEnd && insertSemicolon) {
              emitInsertedSemicolon(start);
            }
            continue;
          }
          kind = pick('=', Tok::QuoAssign, Tok::Quo);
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
          end = scan::scanString(src_, start, report());
          break;
        case '`':
          kind = Tok::String;
          end = scan::scanRawString(src_, start, report());
          break;
        case '\'':
          kind = Tok::Char;
          end = scan::scanRune(src_, start, report());
          break;
        default: {
          const scan::KindAndEnd other = scan::scanOther(src_, start, report());
          kind = other.kind;
          end = other.end;
          break;
        }
      }
    }
    finish(kind, end);
  }
  if (insertSemicolon) emitInsertedSemicolon(size);
  emitCode(static_cast<uint8_t>(Tok::Eof), size);
  out.size_ = count;
}

Pos Scanner::skipLineComment(Pos start) {
  const char* const text = src_.data();
  const Pos size = static_cast<Pos>(src_.size());
  const Pos end = scan::skipTextUntil(src_, start + 2, '\n', '\n', report());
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
    close = scan::skipTextUntil(src_, close, '*', '\n',
                                report());  // one pass finds both the end and any line end
    if (close >= size) break;
    if (text[close] == '\n') {
      spansLineEnd = true;
    } else if (close + 1 < size && text[close + 1] == '/') {
      break;
    }
    ++close;
  }
  if (close == size) {
    errors_.add(start, ErrorCode::UnterminatedComment);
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
// its faulty number and changes nothing.
void Scanner::lineDirective(Pos textStart, Pos textEnd, Pos from) {
  const DirectiveReading reading = parseLineDirective(src_.substr(textStart, textEnd - textStart));
  if (reading.error) {
    errors_.add(textStart + static_cast<Pos>(reading.errorAt), *reading.error);
  } else if (reading.line) {
    lines_.addDirective(from, *reading.line);
  }
}

}  // namespace detail

void tokenize(std::string_view src, LineTable& lines, ErrorList& errors, TokenArray& out) {
  detail::Scanner(src, lines, errors).run(out);
}

}  // namespace varnel::syntax
