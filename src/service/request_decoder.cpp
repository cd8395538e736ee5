#include "service/request_decoder.h"

#include <array>
#include <utility>

#include "service/json_bytes.h"
#include "service/json_validator.h"
#include "service/utf8.h"

namespace varnel::service {
namespace {

void appendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 2);
  } else if (cp < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (cp >> 12)),
                          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | (cp >> 18)),
                          static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 4);
  }
}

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

bool isHighSurrogate(int32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(int32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::string_view kindOf(char first) {
  switch (first) {
    case '{': return "an object";
    case '[': return "an array";
    case '"': return "a string";
    case 't':
    case 'f': return "a boolean";
    case 'n': return "null";
    default: return "a number";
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
constexpr Field kFields[] = {{"id", &Request::ID}, {"file", &Request::File}, {"content", &Request::Content}};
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

std::optional<size_t> RequestDecoder::decodeString(std::string_view line, size_t at, std::string& out) {
  const auto fail = [&](size_t where, std::string_view what) -> std::optional<size_t> {
    error_ = json::unexpectedAt(line, where, what);
    return std::nullopt;
  };
  out.clear();
  // The value cannot be longer than the rest of the line (apart from stray bytes, each of which
  // grows to three): reserve that, so a large text is not copied as the string grows. Pages of
  // the reserved space that are never written cost no memory.
  out.reserve(line.size() - at);
  ++at;  // the opening quotation mark
  for (;;) {
    const size_t stop = json::findStringStop<true>(line, at);
    out.append(line.data() + at, stop - at);
    at = stop;
    if (at == line.size()) return fail(at, "inside a string");
    const char c = line[at];
    if (c == '"') return at + 1;
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Keep a well-formed sequence, replace each stray byte.
      const size_t length = utf8SequenceLength(line, at);
      if (length == 0) {
        out.append(kReplacementChar);
        ++at;
      } else {
        out.append(line.data() + at, length);
        at += length;
      }
      continue;
    }
    if (c != '\\') return fail(at, "inside a string");
    // Source text is dense with escapes (every line break, every indenting tab), and they come
    // in runs: take a run of one-letter escapes in one go.
    while (at + 1 < line.size() && line[at] == '\\') {
      const char simple = kSimpleEscapes[static_cast<unsigned char>(line[at + 1])];
      if (simple == 0) break;
      out.push_back(simple);
      at += 2;
    }
    if (at == line.size() || line[at] != '\\') continue;
    if (at + 1 == line.size()) return fail(at + 1, "in a string escape");
    if (line[at + 1] != 'u') return fail(at + 1, "in a string escape");
    int32_t unit = hex4(line, at + 2);
    if (unit < 0) return fail(at + 2, "in a \\u escape");
    at += 6;
    if (isHighSurrogate(unit) && at + 1 < line.size() && line[at] == '\\' && line[at + 1] == 'u') {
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
      if (at == size || line[at] != '"') return json::unexpectedAt(line, at, "where an object key should start");
      const std::optional<size_t> keyEnd = decodeString(line, at, key_);
      if (!keyEnd) return error_;
      at = json::skipWhitespace(line, *keyEnd);
      if (at == size || line[at] != ':') return json::unexpectedAt(line, at, "after an object key");
      at = json::skipWhitespace(line, at + 1);
      if (at == size) return json::unexpectedAt(line, at, "where a value should start");

      const size_t field = fieldFor(key_);
      const char first = line[at];
      if (field < kFieldCount && first == '"') {
        const std::optional<size_t> valueEnd = decodeString(line, at, pending_.*kFields[field].member);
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

}  // namespace varnel::service
