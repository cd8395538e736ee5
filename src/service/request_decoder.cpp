#include "service/request_decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "service/json_bytes.h"
#include "service/json_string.h"
#include "service/json_validator.h"
#include "storage/reused_buffers.h"
#include "text/byte_block.h"
#include "text/utf8.h"

namespace varnel::service {

using json::StringEnd;
using json::StringRead;
using text::ByteBlock;
using text::kReplacementChar;

namespace {

// Unescaped bytes written back into the line, behind the read position. Unescaping shortens
// the text (an escape of two to twelve bytes stands for one to four) except where a stray byte
// becomes a replacement character (one byte becomes three): that is the one write that can
// overtake the reading, and the one that is checked.
class InPlaceOutput {
 public:
  static constexpr bool kUnescapes = true;

  explicit InPlaceOutput(char* begin) : begin_(begin), end_(begin) {}

  // `block` was loaded from `from`; its first `plain` bytes belong to the text. When the gap
  // behind the read position is as wide as the block, or the whole block counts, the block is
  // stored whole (whatever follows the plain bytes is overwritten later); otherwise storing it
  // would clobber unread bytes, and only the plain ones move.
  void copyPlain(const char* from, const ByteBlock& block, size_t plain) {
    const auto gap = static_cast<size_t>(from - end_);
    if (plain == ByteBlock::kSize || gap >= ByteBlock::kSize) {
      block.storeTo(end_);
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
  static constexpr bool kUnescapes = true;

  explicit AsideOutput(std::string& out) : out_(out), size_(out.size()) {}

  void copyPlain(const char*, const ByteBlock& block, size_t plain) {
    block.storeTo(room(ByteBlock::kSize));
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

// The request's string fields, in the order of kFieldNames; None for any other key.
enum class Field : size_t { Id, File, Content, None };
constexpr size_t kFieldCount = static_cast<size_t>(Field::None);
constexpr std::string_view kFieldNames[kFieldCount] = {"id", "file", "content"};

constexpr size_t indexOf(Field field) {
  return static_cast<size_t>(field);
}

// The field `key` names, or Field::None. Exact names win over case-folded ones.
Field fieldFor(std::string_view key) {
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (key == kFieldNames[i]) return static_cast<Field>(i);
  }
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (equalsIgnoringAsciiCase(key, kFieldNames[i])) return static_cast<Field>(i);
  }
  return Field::None;
}

}  // namespace

std::optional<size_t> RequestDecoder::decodeString(std::span<char> line, size_t at,
                                                   std::string& aside, std::string_view& text) {
  const std::string_view bytes(line.data(), line.size());
  InPlaceOutput inPlace(line.data() + at + 1);
  StringRead read = json::readString(bytes, at + 1, inPlace);
  text = inPlace.text();
  if (read.end == StringEnd::Outgrown) {
    // Stray bytes have made the text longer than its escaped form: it goes on aside.
    aside.assign(text);
    AsideOutput output(aside);
    read = json::readString(bytes, read.at, output);
    text = output.finish();
  }
  if (read.end == StringEnd::Invalid) {
    // A bad \u escape is named by its first digit here (the validator names the bad one).
    const size_t named = read.escapeDigits != 0 ? read.escapeDigits : read.at;
    error_ = json::unexpectedAt(bytes, named, read.where);
    return std::nullopt;
  }
  return read.at;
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
      if (field != Field::None && first == '"') {
        std::string_view value;
        const std::optional<size_t> valueEnd =
            decodeString(line, at, field == Field::Content ? contentAside_ : scratch_, value);
        if (!valueEnd) return error_;
        // The scratch buffer serves the next key, so the short values are copied out now.
        if (field == Field::Id) pendingId_.assign(value);
        if (field == Field::File) pendingFile_.assign(value);
        if (field == Field::Content) pendingContent_ = value;
        seen[indexOf(field)] = true;
        at = *valueEnd;
      } else {
        // Inside the request object, so the value starts one level down.
        json::ValueCheck value = json::validateValue(text, at, 1);
        if (value.error) return std::move(value.error);
        if (field != Field::None && first != 'n' && !wrongKind) {
          wrongKind = "cannot decode " + std::string(kindOf(first)) + " into the string field \"" +
                      std::string(kFieldNames[indexOf(field)]) + "\"";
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
  if (seen[indexOf(Field::Id)]) std::swap(request.ID, pendingId_);
  if (seen[indexOf(Field::File)]) std::swap(request.File, pendingFile_);
  if (seen[indexOf(Field::Content)]) {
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
