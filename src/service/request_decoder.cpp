#include "service/request_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "service/json_bytes.h"
#include "service/json_validator.h"
#include "storage/reused_buffers.h"
#include "text/utf8.h"

namespace varnel::service {

using text::kReplacementChar;
using text::utf8SequenceLength;
namespace {

// The UTF-16 code unit of the \u escape whose four hex digits start at text[at]; -1 when they
// are not four hex digits.
int32_t hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return -1;
  int32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    const int digit = json::hexValue(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Unescaped bytes written back into the line, behind the read position. Unescaping shortens
// the text (an escape of two to twelve bytes stands for one to four) except where a stray byte
// becomes a replacement character (one byte becomes three): that is the one write that can
// overtake the reading, and the one that is checked.
class InPlaceOutput {
 public:
  explicit InPlaceOutput(char* begin) : begin_(begin), end_(begin) {}

  // `width` bytes were loaded from `from` into `block`; the first `plain` belong to the text.
  // When the gap behind the read position is as wide as the block, or the whole block counts,
  // the block is stored whole (whatever follows the plain bytes is overwritten later);
  // otherwise storing it would clobber unread bytes, and only the plain ones move.
  void copyPlain(const char* from, const void* block, size_t width, size_t plain) {
    const auto gap = static_cast<size_t>(from - end_);
    if (plain == width || gap >= width) {
      std::memcpy(end_, block, width);
    } else if (gap > 0) {
      std::memmove(end_, from, plain);
    }
    end_ += plain;
  }
  void append(const char* bytes, size_t n) {
    std::memmove(end_, bytes, n);
    end_ += n;
  }
  void push(char c) { *end_++ = c; }
  // False when the replacement would reach past `consumedEnd`, into bytes not yet read.
  bool appendReplacement(const char* consumedEnd) {
    if (static_cast<size_t>(consumedEnd - end_) < kReplacementChar.size()) return false;
    append(kReplacementChar.data(), kReplacementChar.size());
    return true;
  }
  std::string_view text() const { return {begin_, static_cast<size_t>(end_ - begin_)}; }

 private:
  char* begin_;
  char* end_;
};

// Unescaped bytes appended to a std::string (after what it holds) through a raw cursor. The
// string is grown ahead of the cursor, so plain blocks are stored whole and only their plain
// prefix counts. Growing the size writes zeros, so past kStep it grows a step at a time (its
// capacity still doubles): a long text then touches about its own size in memory.
class AsideOutput {
 public:
  explicit AsideOutput(std::string& out) : out_(out), size_(out.size()) {}

  void copyPlain(const char*, const void* block, size_t width, size_t plain) {
    std::memcpy(room(width), block, width);
    size_ += plain;
  }
  void append(const char* bytes, size_t n) {
    std::memcpy(room(n), bytes, n);
    size_ += n;
  }
  void push(char c) {
    *room(1) = c;
    ++size_;
  }
  bool appendReplacement(const char*) {
    append(kReplacementChar.data(), kReplacementChar.size());
    return true;
  }
  std::string_view finish() {
    out_.resize(size_);
    return out_;
  }

 private:
  static constexpr size_t kStep = 64 * 1024;
  char* room(size_t more) {
    if (size_ + more > out_.size()) {
      out_.resize(std::max(size_ + more, std::min(out_.size() * 2, size_ + kStep)));
    }
    return out_.data() + size_;
  }
  std::string& out_;
  size_t size_;
};

template <class Output>
void appendCodePoint(Output& out, uint32_t cp) {
  char bytes[4];
  size_t n;
  if (cp < 0x80) {
    bytes[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(bytes, n);
}

// What each one-letter escape stands for (after the backslash); 0 for letters that are not one.
constexpr std::array<char, 256> makeSimpleEscapes() {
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
}
constexpr std::array<char, 256> kSimpleEscapes = makeSimpleEscapes();

bool isHighSurrogate(int32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(int32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// How unescaping a string body ended.
struct Unescaped {
  enum Outcome { closed, invalid, outgrown } outcome;
  // closed: just past the closing quotation mark; invalid: the offending byte; outgrown: the
  // stray byte whose replacement did not fit in place.
  size_t at;
  std::string_view where = {};  // invalid: what was being read, for the message
};

// Unescapes the string body from line[at] on into `out`, up to its closing quotation mark.
// Each byte is read once: plain runs sixteen bytes at a time (SSE2) or eight, each block loaded
// once and handed to the output whole; UTF-8 is checked only where a byte >= 0x80 stops a run.
template <class Output>
Unescaped unescape(std::string_view line, size_t at, Output& out) {
  const char* const data = line.data();
  const size_t size = line.size();
  for (;;) {
    for (;;) {
#if defined(__SSE2__)
      if (at + 16 <= size) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const uint32_t hits = json::stringStopsIn16(block);
        const size_t plain = hits != 0 ? static_cast<size_t>(std::countr_zero(hits)) : 16;
        out.copyPlain(data + at, &block, 16, plain);
        at += plain;
        if (hits != 0) break;
        continue;
      }
#endif
      if (at + 8 > size) {
        const size_t stop = json::findStringStop<true>(line, at);
        out.append(data + at, stop - at);
        at = stop;
        break;
      }
      uint64_t word;
      std::memcpy(&word, data + at, sizeof word);
      const uint64_t hits = json::stringStopsInWord<true>(word);
      const size_t plain = hits != 0 ? json::firstMarkedByte(hits) : sizeof word;
      out.copyPlain(data + at, &word, sizeof word, plain);
      at += plain;
      if (hits != 0) break;
    }
    if (at == size) return {Unescaped::invalid, at, "inside a string"};
    const char c = data[at];
    if (c == '"') return {Unescaped::closed, at + 1};
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Keep a well-formed sequence, replace each stray byte.
      const size_t length = utf8SequenceLength(line, at);
      if (length == 0) {
        if (!out.appendReplacement(data + at + 1)) return {Unescaped::outgrown, at};
        ++at;
      } else {
        out.append(data + at, length);
        at += length;
      }
      continue;
    }
    if (c != '\\') return {Unescaped::invalid, at, "inside a string"};
    // Source text is dense with escapes (every line break, every indenting tab), and they come
    // in runs: take a run of one-letter escapes in one go.
    while (at + 1 < size && data[at] == '\\') {
      const char simple = kSimpleEscapes[static_cast<unsigned char>(data[at + 1])];
      if (simple == 0) break;
      out.push(simple);
      at += 2;
    }
    if (at == size || data[at] != '\\') continue;
    if (at + 1 == size || data[at + 1] != 'u') {
      return {Unescaped::invalid, at + 1, "in a string escape"};
    }
    int32_t unit = hex4(line, at + 2);
    if (unit < 0) return {Unescaped::invalid, at + 2, "in a \\u escape"};
    at += 6;
    if (isHighSurrogate(unit) && at + 1 < size && data[at] == '\\' && data[at + 1] == 'u') {
      // Only a valid escape of a low surrogate pairs; anything else is read on its own next.
      const int32_t low = hex4(line, at + 2);
      if (isLowSurrogate(low)) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        at += 6;
      }
    }
    if (isHighSurrogate(unit) || isLowSurrogate(unit)) unit = 0xFFFD;
    appendCodePoint(out, static_cast<uint32_t>(unit));
  }
}

std::string_view kindOf(char first) {
  switch (first) {
    case '{':
      return "an object";
    case '[':
      return "an array";
    case '"':
      return "a string";
    case 't':
    case 'f':
      return "a boolean";
    case 'n':
      return "null";
    default:
      return "a number";
  }
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

enum Field : size_t { kId, kFile, kContent, kFieldCount };
constexpr std::string_view kFieldNames[kFieldCount] = {"id", "file", "content"};

// The field `key` names, or kFieldCount. Exact names win over case-folded ones.
Field fieldFor(std::string_view key) {
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (key == kFieldNames[i]) return static_cast<Field>(i);
  }
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (equalsIgnoringAsciiCase(key, kFieldNames[i])) return static_cast<Field>(i);
  }
  return kFieldCount;
}

}  // namespace

std::optional<size_t> RequestDecoder::decodeString(std::span<char> line, size_t at,
                                                   std::string& aside, std::string_view& text) {
  const std::string_view bytes(line.data(), line.size());
  InPlaceOutput inPlace(line.data() + at + 1);
  Unescaped result = unescape(bytes, at + 1, inPlace);
  text = inPlace.text();
  if (result.outcome == Unescaped::outgrown) {
    // Stray bytes have made the text longer than its escaped form: it goes on aside.
    aside.assign(text);
    AsideOutput output(aside);
    result = unescape(bytes, result.at, output);
    text = output.finish();
  }
  if (result.outcome == Unescaped::invalid) {
    error_ = json::unexpectedAt(bytes, result.at, result.where);
    return std::nullopt;
  }
  return result.at;
}

std::optional<std::string> RequestDecoder::decode(std::span<char> line, Request& request) {
  bool contentSet = false;
  std::optional<std::string> rejected = decodeMembers(line, request, contentSet);
  // A text this line did not set lies in an earlier line, whose bytes the line reader reuses
  // once the next line is handed out: keep a copy. Hosts send the text with every request, so
  // this is rare.
  if (!contentSet && request.Content.data() != keptContent_.data()) {
    keptContent_.assign(request.Content);
    request.Content = keptContent_;
  }
  return rejected;
}

std::optional<std::string> RequestDecoder::decodeMembers(std::span<char> line, Request& request,
                                                         bool& contentSet) {
  const std::string_view text(line.data(), line.size());
  const size_t size = text.size();
  size_t at = json::skipWhitespace(text, 0);
  if (at == size || text[at] != '{') {
    if (auto invalid = json::validate(text)) return invalid;
    if (text[at] == 'n') return std::nullopt;  // null: accepted, nothing to apply
    return "cannot decode " + std::string(kindOf(text[at])) + " into a request object";
  }

  bool seen[kFieldCount] = {};
  std::optional<std::string> wrongKind;
  at = json::skipWhitespace(text, at + 1);
  if (at < size && text[at] == '}') {
    ++at;
  } else {
    for (;;) {
      if (at == size || text[at] != '"')
        return json::unexpectedAt(text, at, "where an object key should start");
      std::string_view key;
      const std::optional<size_t> keyEnd = decodeString(line, at, scratch_, key);
      if (!keyEnd) return error_;
      at = json::skipWhitespace(text, *keyEnd);
      if (at == size || text[at] != ':') return json::unexpectedAt(text, at, "after an object key");
      at = json::skipWhitespace(text, at + 1);
      if (at == size) return json::unexpectedAt(text, at, "where a value should start");

      const Field field = fieldFor(key);
      const char first = text[at];
      if (field != kFieldCount && first == '"') {
        std::string_view value;
        const std::optional<size_t> valueEnd =
            decodeString(line, at, field == kContent ? contentAside_ : scratch_, value);
        if (!valueEnd) return error_;
        // The scratch buffer serves the next key, so the short values are copied out now.
        if (field == kId) pendingId_.assign(value);
        if (field == kFile) pendingFile_.assign(value);
        if (field == kContent) pendingContent_ = value;
        seen[field] = true;
        at = *valueEnd;
      } else {
        // Inside the request object, so the value starts one level down.
        json::ValueCheck value = json::validateValue(text, at, 1);
        if (value.error) return std::move(value.error);
        if (field != kFieldCount && first != 'n' && !wrongKind) {
          wrongKind = "cannot decode " + std::string(kindOf(first)) + " into the string field \"" +
                      std::string(kFieldNames[field]) + "\"";
        }
        at = value.end;
      }

      at = json::skipWhitespace(text, at);
      if (at < size && text[at] == ',') {
        at = json::skipWhitespace(text, at + 1);
        continue;
      }
      if (at < size && text[at] == '}') {
        ++at;
        break;
      }
      return json::unexpectedAt(text, at, "after an object member");
    }
  }
  at = json::skipWhitespace(text, at);
  if (at != size) return json::unexpectedAt(text, at, "after the top-level value");

  // The whole line is valid: apply the last string value of each field. The record's old
  // buffers move aside and are reused for the next line.
  if (seen[kId]) std::swap(request.ID, pendingId_);
  if (seen[kFile]) std::swap(request.File, pendingFile_);
  if (seen[kContent]) {
    contentSet = true;
    if (pendingContent_.data() == contentAside_.data()) {
      // Kept where the next line's text cannot overwrite it before it has been applied.
      std::swap(keptContent_, contentAside_);
      request.Content = keptContent_;
    } else {
      request.Content = pendingContent_;
    }
  }
  return wrongKind;
}

void RequestDecoder::releaseStorageOver(size_t keptBytes, const Request& request) {
  // Between lines these hold only what the last line left behind.
  storage::releaseStorageOver(pendingId_, keptBytes);
  storage::releaseStorageOver(pendingFile_, keptBytes);
  storage::releaseStorageOver(scratch_, keptBytes);
  storage::releaseStorageOver(contentAside_, keptBytes);
  if (request.Content.data() != keptContent_.data()) {
    storage::releaseStorageOver(keptContent_, keptBytes);
  }
  storage::releaseStorageOver(error_, keptBytes);
}

}  // namespace varnel::service
