#include "scope_json/scope_json.h"

#include <array>
#include <charconv>

#include "text/utf8.h"

namespace varnel::scope_json {

using text::utf8SequenceLength;

namespace {

// What a byte turns into when written inside a JSON string.
enum class ByteClass : unsigned char { Plain, Escape, NonAscii };

constexpr std::array<ByteClass, 256> makeByteClasses() {
  std::array<ByteClass, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&') {
      classes[b] = ByteClass::Escape;
    } else if (b >= 0x80) {
      classes[b] = ByteClass::NonAscii;
    }
  }
  return classes;
}
constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses();

void appendEscapedAscii(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (b) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    case '\b':
      out.append("\\b");
      return;
    case '\f':
      out.append("\\f");
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\r':
      out.append("\\r");
      return;
    case '\t':
      out.append("\\t");
      return;
    default: {
      const char escape[] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
      out.append(escape, sizeof escape);
    }
  }
}

void appendInteger(std::string& out, int64_t value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t plainFrom = 0;
  size_t at = 0;
  while (at < text.size()) {
    const auto b = static_cast<unsigned char>(text[at]);
    const ByteClass kind = kByteClasses[b];
    if (kind == ByteClass::Plain) {
      ++at;
      continue;
    }
    if (kind == ByteClass::NonAscii) {
      const size_t length = utf8SequenceLength(text, at);
      // U+2028 and U+2029 (E2 80 A8 / A9) end lines in JavaScript, so they are escaped.
      const bool lineSeparator = length == 3 && b == 0xE2 && text[at + 1] == '\x80' &&
                                 (text[at + 2] == '\xA8' || text[at + 2] == '\xA9');
      if (length != 0 && !lineSeparator) {
        at += length;
        continue;
      }
      out.append(text.data() + plainFrom, at - plainFrom);
      if (lineSeparator) {
        out.append(text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
        at += 3;
      } else {
        out.append("\\ufffd");
        ++at;
      }
    } else {
      out.append(text.data() + plainFrom, at - plainFrom);
      if (b == '<' || b == '>' || b == '&') {
        out.append(b == '<' ? "\\u003c" : b == '>' ? "\\u003e" : "\\u0026");
      } else {
        appendEscapedAscii(out, b);
      }
      ++at;
    }
    plainFrom = at;
  }
  out.append(text.data() + plainFrom, text.size() - plainFrom);
  out.push_back('"');
}

void appendScopeObject(std::string& out, const analyzer::LockScope& scope) {
  out.append("{\"startLine\":");
  appendInteger(out, scope.StartLine);
  out.append(",\"endLine\":");
  appendInteger(out, scope.EndLine);
  out.append(",\"varName\":");
  appendJsonString(out, scope.VarName);
  out.append(",\"lockType\":");
  appendJsonString(out, scope.LockType);
  out.append(scope.IsDefer ? ",\"isDefer\":true}" : ",\"isDefer\":false}");
}

void appendScopeArray(std::string& out, std::span<const analyzer::LockScope> scopes) {
  out.push_back('[');
  for (size_t i = 0; i < scopes.size(); ++i) {
    if (i > 0) out.push_back(',');
    appendScopeObject(out, scopes[i]);
  }
  out.push_back(']');
}

}  // namespace varnel::scope_json
