#include "service/request_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "service/json_bytes.h"
#include "service/json_validator.h"
#include "service/utf8.h"
#include "syntax/buffer_trim.h"

namespace varnel::service {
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

// Writes one decoded string into a std::string through a raw cursor. The string is grown ahead
// of the cursor, so the inner loop can store eight bytes at a time and keep only the plain
// prefix, with no per-append bookkeeping; finish() trims it to what was written. Growing the
// size writes zeros, so past kStep it grows a step at a time (its capacity still doubles): a
// long text then touches about its own size in memory, not up to twice that.
class StringWriter {
 public:
  explicit StringWriter(std::string& out) : out_(out) {
    out_.resize(std::min(out_.capacity(), kInitialRoom));
  }
  // Room for `more` bytes at the cursor.
  char* room(size_t more) {
    if (size_ + more > out_.size()) {
      out_.resize(std::max(size_ + more, std::min(out_.size() * 2, size_ + kStep)));
    }
    return out_.data() + size_;
  }
  void advance(size_t n) { size_ += n; }
  void append(const char* bytes, size_t n) {
    std::memcpy(room(n), bytes, n);
    size_ += n;
  }
  void push(char c) {
    *room(1) = c;
    ++size_;
  }
  void finish() { out_.resize(size_); }

 private:
  static constexpr size_t kInitialRoom = 256;
  static constexpr size_t kStep = 64 * 1024;
  std::string& out_;
  size_t size_ = 0;
};

void appendCodePoint(StringWriter& out, uint32_t cp) {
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

struct Field {
  std::string_view name;
  std::string Request::*member;
};
constexpr Field kFields[] = {
    {"id", &Request::ID}, {"file", &Request::File}, {"content", &Request::Content}};
constexpr size_t kFieldCount = std::size(kFields);

// The index of the field `key` names, or kFieldCount. Exact names win over case-folded ones.
size_t fieldFor(std::string_view key) {
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (key == kFields[i].name) return i;
  }
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (equalsIgnoringAsciiCase(key, kFields[i].name)) return i;
  }
  return kFieldCount;
}

}  // namespace

std::optional<size_t> RequestDecoder::decodeString(std::string_view line, size_t at,
                                                   std::string& out) {
  const auto fail = [&](size_t where, std::string_view what) -> std::optional<size_t> {
    error_ = json::unexpectedAt(line, where, what);
    return std::nullopt;
  };
  StringWriter text(out);
  const char* const data = line.data();
  const size_t size = line.size();
  ++at;  // the opening quotation mark
  for (;;) {
    // Plain bytes, sixteen or eight at a time: each block is loaded once and stored once, and
    // only its prefix before the first byte that needs attention counts.
    for (;;) {
#if defined(__SSE2__)
      if (at + 16 <= size) {
        std::memcpy(text.room(16), data + at, 16);
        if (const uint32_t hits = json::stringStopsIn16(data + at)) {
          const auto plain = static_cast<size_t>(std::countr_zero(hits));
          text.advance(plain);
          at += plain;
          break;
        }
        text.advance(16);
        at += 16;
        continue;
      }
#endif
      if (at + 8 > size) {
        const size_t stop = json::findStringStop<true>(line, at);
        text.append(data + at, stop - at);
        at = stop;
        break;
      }
      uint64_t word;
      std::memcpy(&word, data + at, sizeof word);
      std::memcpy(text.room(sizeof word), &word, sizeof word);
      const uint64_t hits = json::stringStopsInWord<true>(word);
      if (hits != 0) {
        const size_t plain = json::firstMarkedByte(hits);
        text.advance(plain);
        at += plain;
        break;
      }
      text.advance(sizeof word);
      at += sizeof word;
    }
    if (at == size) return fail(at, "inside a string");
    const char c = data[at];
    if (c == '"') {
      text.finish();
      return at + 1;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Keep a well-formed sequence, replace each stray byte.
      const size_t length = utf8SequenceLength(line, at);
      if (length == 0) {
        text.append(kReplacementChar.data(), kReplacementChar.size());
        ++at;
      } else {
        text.append(data + at, length);
        at += length;
      }
      continue;
    }
    if (c != '\\') return fail(at, "inside a string");
    // Source text is dense with escapes (every line break, every indenting tab), and they come
    // in runs: take a run of one-letter escapes in one go.
    while (at + 1 < size && data[at] == '\\') {
      const char simple = kSimpleEscapes[static_cast<unsigned char>(data[at + 1])];
      if (simple == 0) break;
      text.push(simple);
      at += 2;
    }
    if (at == size || data[at] != '\\') continue;
    if (at + 1 == size) return fail(at + 1, "in a string escape");
    if (data[at + 1] != 'u') return fail(at + 1, "in a string escape");
    int32_t unit = hex4(line, at + 2);
    if (unit < 0) return fail(at + 2, "in a \\u escape");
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
    appendCodePoint(text, static_cast<uint32_t>(unit));
  }
}

std::optional<std::string> RequestDecoder::decode(std::string_view line, Request& request) {
  const size_t size = line.size();
  size_t at = json::skipWhitespace(line, 0);
  if (at == size || line[at] != '{') {
    if (auto invalid = json::validate(line)) return invalid;
    if (line[at] == 'n') return std::nullopt;  // null: accepted, nothing to apply
    return "cannot decode " + std::string(kindOf(line[at])) + " into a request object";
  }

  bool seen[kFieldCount] = {};
  std::optional<std::string> wrongKind;
  at = json::skipWhitespace(line, at + 1);
  if (at < size && line[at] == '}') {
    ++at;
  } else {
    for (;;) {
      if (at == size || line[at] != '"')
        return json::unexpectedAt(line, at, "where an object key should start");
      const std::optional<size_t> keyEnd = decodeString(line, at, key_);
      if (!keyEnd) return error_;
      at = json::skipWhitespace(line, *keyEnd);
      if (at == size || line[at] != ':') return json::unexpectedAt(line, at, "after an object key");
      at = json::skipWhitespace(line, at + 1);
      if (at == size) return json::unexpectedAt(line, at, "where a value should start");

      const size_t field = fieldFor(key_);
      const char first = line[at];
      if (field < kFieldCount && first == '"') {
        const std::optional<size_t> valueEnd =
            decodeString(line, at, pending_.*kFields[field].member);
        if (!valueEnd) return error_;
        seen[field] = true;
        at = *valueEnd;
      } else {
        // Inside the request object, so the value starts one level down.
        json::ValueCheck value = json::validateValue(line, at, 1);
        if (value.error) return std::move(value.error);
        if (field < kFieldCount && first != 'n' && !wrongKind) {
          wrongKind = "cannot decode " + std::string(kindOf(first)) + " into the string field \"" +
                      std::string(kFields[field].name) + "\"";
        }
        at = value.end;
      }

      at = json::skipWhitespace(line, at);
      if (at < size && line[at] == ',') {
        at = json::skipWhitespace(line, at + 1);
        continue;
      }
      if (at < size && line[at] == '}') {
        ++at;
        break;
      }
      return json::unexpectedAt(line, at, "after an object member");
    }
  }
  at = json::skipWhitespace(line, at);
  if (at != size) return json::unexpectedAt(line, at, "after the top-level value");

  // The whole line is valid: apply the last string value of each field. The record's old
  // buffers move aside and are reused for the next line.
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (seen[i]) std::swap(request.*kFields[i].member, pending_.*kFields[i].member);
  }
  return wrongKind;
}

void RequestDecoder::releaseStorageOver(size_t keptBytes) {
  // Between lines these hold only what the last line left behind.
  syntax::releaseStorageOver(pending_.ID, keptBytes);
  syntax::releaseStorageOver(pending_.File, keptBytes);
  syntax::releaseStorageOver(pending_.Content, keptBytes);
  syntax::releaseStorageOver(key_, keptBytes);
  syntax::releaseStorageOver(error_, keptBytes);
}

}  // namespace varnel::service
