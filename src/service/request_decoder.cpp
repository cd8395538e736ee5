#include "service/request_decoder.h"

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

// The four hex digits at text[at] (known to be hex digits).
uint32_t hex4(std::string_view text, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value * 16 + static_cast<uint32_t>(json::hexValue(text[at + i]));
  return value;
}

bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Skips the valid JSON value at text[at]; returns the index just past it. Containers are
// skipped by counting brackets, not by recursion.
size_t skipValue(std::string_view text, size_t at) {
  size_t depth = 0;
  do {
    const char c = text[at];
    if (c == '"') {
      ++at;
      for (;;) {
        at = json::findStringStop<false>(text, at);
        if (text[at] == '"') break;
        at += 2;  // a backslash and the escaped byte; \u's hex digits are plain bytes
      }
      ++at;
    } else if (c == '{' || c == '[') {
      ++depth;
      ++at;
    } else if (c == '}' || c == ']') {
      --depth;
      ++at;
    } else if (depth > 0) {
      ++at;  // a separator, whitespace, or a byte of a number or literal inside a container
    } else {
      // A number or literal at the top: runs until a delimiter.
      while (at < text.size() && !json::isWhitespace(text[at]) && text[at] != ',' &&
             text[at] != '}' && text[at] != ']') {
        ++at;
      }
    }
  } while (depth > 0);
  return at;
}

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

const Field* fieldFor(std::string_view key) {
  for (const Field& f : kFields) {
    if (key == f.name) return &f;
  }
  for (const Field& f : kFields) {
    if (equalsIgnoringAsciiCase(key, f.name)) return &f;
  }
  return nullptr;
}

}  // namespace

size_t unescapeString(std::string_view text, size_t at, std::string& out) {
  out.clear();
  ++at;  // the opening quotation mark
  for (;;) {
    const size_t stop = json::findStringStop<true>(text, at);
    out.append(text.data() + at, stop - at);
    at = stop;
    const char c = text[at];
    if (c == '"') return at + 1;
    if (c != '\\') {
      // A byte >= 0x80: keep a well-formed sequence, replace a stray byte.
      const size_t length = utf8SequenceLength(text, at);
      if (length == 0) {
        out.append(kReplacementChar);
        ++at;
      } else {
        out.append(text.data() + at, length);
        at += length;
      }
      continue;
    }
    const char e = text[at + 1];
    at += 2;
    switch (e) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        uint32_t unit = hex4(text, at);
        at += 4;
        if (isHighSurrogate(unit) && at + 6 <= text.size() && text[at] == '\\' && text[at + 1] == 'u') {
          const uint32_t low = hex4(text, at + 2);
          if (isLowSurrogate(low)) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            at += 6;
          }
        }
        if (isHighSurrogate(unit) || isLowSurrogate(unit)) unit = 0xFFFD;
        appendCodePoint(out, unit);
        break;
      }
      default: out.push_back(e); break;  // the quotation mark, backslash or solidus itself
    }
  }
}

std::optional<std::string> decodeRequest(std::string_view line, Request& request) {
  if (auto invalid = json::validate(line)) return invalid;

  size_t at = json::skipWhitespace(line, 0);
  const char first = line[at];
  if (first == 'n') return std::nullopt;  // null: accepted, nothing to apply
  if (first != '{') return "cannot decode " + std::string(kindOf(first)) + " into a request object";

  std::optional<std::string> wrongKind;
  std::string key;
  at = json::skipWhitespace(line, at + 1);
  while (line[at] != '}') {
    at = unescapeString(line, at, key);
    at = json::skipWhitespace(line, at);
    at = json::skipWhitespace(line, at + 1);  // the colon
    const char valueStart = line[at];
    const Field* field = fieldFor(key);
    if (field != nullptr && valueStart == '"') {
      at = unescapeString(line, at, request.*(field->member));
    } else {
      if (field != nullptr && valueStart != 'n' && !wrongKind) {
        wrongKind = "cannot decode " + std::string(kindOf(valueStart)) + " into the string field \"" +
                    std::string(field->name) + "\"";
      }
      at = skipValue(line, at);
    }
    at = json::skipWhitespace(line, at);
    if (line[at] == ',') at = json::skipWhitespace(line, at + 1);
  }
  return wrongKind;
}

}  // namespace varnel::service
