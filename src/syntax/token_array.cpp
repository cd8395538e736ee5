// The token array's lookups that scan again, its storage, and its shape check.
#include "syntax/token_array.h"

#include "syntax/buffer_trim.h"
#include "syntax/scanner_literals.h"

namespace varnel::syntax {

namespace {

using vocabulary::kFixedLength;
// The kind alone does not settle the length of an identifier or string, hence 0; "fallthrough" has
// 11 bytes.
static_assert(kFixedLength[static_cast<size_t>(Tok::Ident)] == 0 &&
              kFixedLength[static_cast<size_t>(Tok::String)] == 0 &&
              kFixedLength[static_cast<size_t>(Tok::Eof)] == 0 &&
              kFixedLength[static_cast<size_t>(Tok::Fallthrough)] == 11 &&
              kFixedLength[static_cast<size_t>(Tok::AndNotAssign)] == 3 &&
              kFixedLength[static_cast<size_t>(Tok::Semicolon)] == 1);

}  // namespace

// Finds the end from the kind and start by running the scanning functions over src_ again, so the
// text must still be the one first scanned.
Pos TokenArray::scanEndAgain(Tok kind, Pos start) const {
  const scan::IgnoreErrors reported;  // the scanner has reported them
  switch (kind) {
    case Tok::Ident:
      return scan::identifierEnd(src_, start);
    case Tok::Illegal:
      return scan::scanOther(src_, start, reported).end;
    case Tok::Int:
    case Tok::Float:
    case Tok::Imag:
      return scan::scanNumber(src_, start, reported).end;
    case Tok::Char:
      return scan::scanRune(src_, start, reported);
    case Tok::String:
      // Both string forms share one kind; the first byte tells them apart.
      return src_[start] == '`' ? scan::scanRawString(src_, start, reported)
                                : scan::scanString(src_, start, reported);
    default:  // every other kind has a length of its own
      return start;
  }
}

void TokenArray::releaseStorageOver(size_t keptBytes) {
  // Capacity counts, not size: at 5 bytes a slot, 1000 slots stay when keptBytes is 5000 and go
  // when it is 4999, leaving an empty array with no text.
  if (capacity_ * (sizeof(uint8_t) + sizeof(Pos)) <= keptBytes) return;
  codes_.reset();
  starts_.reset();
  capacity_ = 0;
  size_ = 0;
  src_ = {};
}

std::string findTokenFault(std::string_view src, const TokenArray& tokens) {
  // Compares address and length, not contents: an equal copy of the text elsewhere is refused.
  if (tokens.source().data() != src.data() || tokens.source().size() != src.size()) {
    return "the array is of another text";
  }
  if (tokens.size() == 0 || tokens.kind(tokens.size() - 1) != Tok::Eof) {
    return "the array does not end with the end token";
  }
  for (TokenIndex i = 0; i < tokens.size(); ++i) {
    const Token t = tokens.token(i);
    const std::string at = "token " + std::to_string(i) + ": ";
    if (t.start > t.end || t.end > src.size()) return at + "lies outside the text";
    // The end token leaves the loop before the order checks, since a semicolon inserted at the end
    // of the text has the same start: "x" gives starts 0, 1, 1.
    if (t.kind == Tok::Eof) {
      if (i + 1 != tokens.size()) return at + "an end token before the last";
      if (t.start != src.size()) return at + "the end token is not at the end of the text";
      break;
    }
    if (t.autoSemicolon && t.start != t.end) return at + "an inserted semicolon is not empty";
    if (i > 0) {
      const Token before = tokens.token(i - 1);
      // Catches two tokens at one offset, which the overlap check lets through when the first is
      // an empty semicolon.
      if (t.start <= before.start) return at + "starts do not increase";
      if (t.start < before.end) return at + "overlaps the token before it";
    }
  }
  return {};
}

}  // namespace varnel::syntax
