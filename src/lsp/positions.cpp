#include "lsp/positions.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "text/utf8.h"

namespace varnel::lsp {
namespace {

// How many characters of `encoding` the decoded character counts for. An invalid byte counts
// as one (a client only ever sends valid UTF-8, but the text is not trusted to be).
uint64_t unitsOf(const text::DecodedRune& decoded, PositionEncoding encoding) {
  switch (encoding) {
    case PositionEncoding::Utf8:
      return decoded.size;
    case PositionEncoding::Utf16:
      return decoded.valid && decoded.rune >= 0x10000 ? 2 : 1;
    case PositionEncoding::Utf32:
      break;
  }
  return 1;
}

// The encodings by name, in the order of the enumeration.
constexpr std::string_view kEncodingNames[] = {"utf-8", "utf-16", "utf-32"};

// How far a walk through a line went: the bytes and the characters it passed.
struct Walked {
  size_t bytes = 0;
  uint64_t characters = 0;
};

// Walks `content` (one line without its break) character by character from its start, passing
// at most `limit` characters of `encoding`: a limit falling inside a character stops at that
// character's start; one past the content's end stops at its end.
Walked walkCharacters(std::string_view content, uint64_t limit, PositionEncoding encoding) {
  const auto* begin = reinterpret_cast<const unsigned char*>(content.data());
  const auto* end = begin + content.size();
  const auto* at = begin;
  uint64_t characters = 0;
  while (at < end) {
    const text::DecodedRune decoded = text::decodeUtf8(at, end);
    const uint64_t width = unitsOf(decoded, encoding);
    if (characters + width > limit) break;
    characters += width;
    at += decoded.size;
  }
  return {static_cast<size_t>(at - begin), characters};
}

}  // namespace

std::string_view positionEncodingName(PositionEncoding encoding) {
  return kEncodingNames[static_cast<size_t>(encoding)];
}

std::optional<PositionEncoding> positionEncodingNamed(std::string_view name) {
  for (size_t i = 0; i < std::size(kEncodingNames); ++i) {
    if (kEncodingNames[i] == name) return static_cast<PositionEncoding>(i);
  }
  return std::nullopt;
}

void computeLineStarts(std::string_view text, std::vector<syntax::Pos>& starts) {
  starts.clear();
  starts.push_back(0);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // Go code seldom holds a carriage return: then memchr finds the line feeds alone.
  if (std::memchr(begin, '\r', text.size()) == nullptr) {
    for (const char* at = begin; at < end;) {
      const void* lf = std::memchr(at, '\n', static_cast<size_t>(end - at));
      if (lf == nullptr) break;
      at = static_cast<const char*>(lf) + 1;
      starts.push_back(static_cast<syntax::Pos>(at - begin));
    }
    return;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;  // one break, "\r\n"
    if (text[i] == '\r' || text[i] == '\n') starts.push_back(static_cast<syntax::Pos>(i + 1));
  }
}

std::string_view LinedText::lineContent(size_t line) const {
  const size_t begin = starts_[line];
  if (line + 1 == starts_.size()) return text_.substr(begin);
  size_t end = starts_[line + 1] - 1;  // the break's last byte, "\n" or a lone "\r"
  if (text_[end] == '\n' && end > begin && text_[end - 1] == '\r') --end;
  return text_.substr(begin, end - begin);
}

std::optional<size_t> LinedText::offsetOf(Position position, PositionEncoding encoding) const {
  if (position.line == lineCount()) return text_.size();
  if (position.line > lineCount()) return std::nullopt;
  const auto line = static_cast<size_t>(position.line);
  return starts_[line] + walkCharacters(lineContent(line), position.character, encoding).bytes;
}

uint64_t LinedText::lineLength(size_t line, PositionEncoding encoding) const {
  const std::string_view content = lineContent(line);
  if (encoding == PositionEncoding::Utf8) return content.size();
  return walkCharacters(content, UINT64_MAX, encoding).characters;
}

Position LinedText::positionOf(size_t offset, PositionEncoding encoding) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const auto line = static_cast<size_t>(after - starts_.begin()) - 1;
  const std::string_view content = lineContent(line);
  const std::string_view before =
      content.substr(0, std::min(offset - starts_[line], content.size()));
  const uint64_t character = encoding == PositionEncoding::Utf8
                                 ? before.size()
                                 : walkCharacters(before, UINT64_MAX, encoding).characters;
  return {line, character};
}

}  // namespace varnel::lsp
