#include "service/json_validator.h"

#include <array>
#include <cstdint>

#include "service/json_bytes.h"
#include "service/json_string.h"

namespace varnel::service::json {
namespace {

// One bit per open container: set for an object, clear for an array.
class ContainerStack {
 public:
  explicit ContainerStack(size_t base) : base_(base), depth_(base) {}
  bool push(bool isObject) {
    if (depth_ == kMaxNesting) return false;
    uint64_t& word = bits_[depth_ / 64];
    const uint64_t bit = uint64_t{1} << (depth_ % 64);
    word = isObject ? (word | bit) : (word & ~bit);
    ++depth_;
    return true;
  }
  void pop() { --depth_; }
  bool depthExceeded() const { return depth_ > kMaxNesting; }
  bool empty() const { return depth_ == base_; }
  bool topIsObject() const { return (bits_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64)) & 1; }

 private:
  std::array<uint64_t, (kMaxNesting + 63) / 64> bits_{};
  size_t base_;  // levels opened outside the checked value; never popped
  size_t depth_;
};

std::string describeByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string("character '") + c + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string("byte 0x") + kHex[u >> 4] + kHex[u & 15];
}

class Validator {
 public:
  Validator(std::string_view text, size_t at, size_t enclosingLevels)
      : text_(text), pos_(at), stack_(enclosingLevels) {}

  // Checks one value starting at pos_; afterwards pos_ is just past it.
  std::optional<std::string> run() {
    if (stack_.depthExceeded())
      return "nesting deeper than " + std::to_string(kMaxNesting) + " levels";
    for (;;) {
      // Here a value starts.
      if (!value()) return error_;
      // Here a value has ended: close containers and find where the next value starts.
      for (;;) {
        if (stack_.empty()) return std::nullopt;
        pos_ = skipWhitespace(text_, pos_);
        if (pos_ == text_.size()) return endOfInput();
        const char c = text_[pos_];
        const bool inObject = stack_.topIsObject();
        if (c == (inObject ? '}' : ']')) {
          ++pos_;
          stack_.pop();
          continue;
        }
        if (c != ',')
          return unexpected(inObject ? "after an object member" : "after an array element");
        pos_ = skipWhitespace(text_, pos_ + 1);
        if (inObject && !memberKey()) return error_;
        break;
      }
    }
  }

 private:
  // Reads one value; a container is opened and its first member key read, leaving pos_ where
  // its first value starts, or closed at once when empty. False on an error.
  bool value() {
    for (;;) {
      if (pos_ == text_.size()) return fail(endOfInput());
      const char c = text_[pos_];
      if (c == '{' || c == '[') {
        if (!stack_.push(c == '{')) {
          return fail("nesting deeper than " + std::to_string(kMaxNesting) + " levels");
        }
        pos_ = skipWhitespace(text_, pos_ + 1);
        if (pos_ < text_.size() && text_[pos_] == (c == '{' ? '}' : ']')) {
          ++pos_;
          stack_.pop();
          return true;
        }
        if (c == '{' && !memberKey()) return false;
        continue;  // the first value of the container
      }
      if (c == '"') return string();
      if (c == '-' || (c >= '0' && c <= '9')) return number();
      if (c == 't') return literal("true");
      if (c == 'f') return literal("false");
      if (c == 'n') return literal("null");
      return fail(unexpected("where a value should start"));
    }
  }

  // A key, the colon and the whitespace before the member's value.
  bool memberKey() {
    if (pos_ == text_.size()) return fail(endOfInput());
    if (text_[pos_] != '"') return fail(unexpected("where an object key should start"));
    if (!string()) return false;
    pos_ = skipWhitespace(text_, pos_);
    if (pos_ == text_.size()) return fail(endOfInput());
    if (text_[pos_] != ':') return fail(unexpected("after an object key"));
    pos_ = skipWhitespace(text_, pos_ + 1);
    return true;
  }

  bool string() {
    CheckOnly check;
    const StringRead read = readString(text_, pos_ + 1, check);  // past the quotation mark
    pos_ = read.at;
    if (read.end != StringEnd::Closed) return fail(unexpected(read.where));
    return true;
  }

  bool number() {
    const auto digitAt = [&](size_t i) {
      return i < text_.size() && text_[i] >= '0' && text_[i] <= '9';
    };
    const auto digits = [&] {
      if (!digitAt(pos_)) return false;
      while (digitAt(pos_)) ++pos_;
      return true;
    };
    const auto need = [&](std::string_view what) {
      return fail(pos_ == text_.size() ? endOfInput() : unexpected(what));
    };
    if (text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;  // a leading zero stands alone
    } else if (!digits()) {
      return need("in a number, where a digit should be");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return need("after a decimal point");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return need("in an exponent");
    }
    return true;
  }

  bool literal(std::string_view word) {
    for (char expected : word) {
      if (pos_ == text_.size()) return fail(endOfInput());
      if (text_[pos_] != expected) return fail(unexpected("in a literal"));
      ++pos_;
    }
    return true;
  }

  std::string unexpected(std::string_view where) const { return unexpectedAt(text_, pos_, where); }

 public:
  size_t position() const { return pos_; }

 private:
  static std::string endOfInput() { return "unexpected end of JSON input"; }
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
  ContainerStack stack_;
  std::string error_;
};

}  // namespace

std::string unexpectedAt(std::string_view text, size_t at, std::string_view where) {
  if (at >= text.size()) return "unexpected end of JSON input";
  return "invalid " + describeByte(text[at]) + " at offset " + std::to_string(at) + " " +
         std::string(where);
}

ValueCheck validateValue(std::string_view text, size_t at, size_t enclosingLevels) {
  Validator validator(text, at, enclosingLevels);
  ValueCheck check;
  check.error = validator.run();
  check.end = validator.position();
  return check;
}

std::optional<std::string> validate(std::string_view text) {
  ValueCheck value = validateValue(text, skipWhitespace(text, 0), 0);
  if (value.error) return value.error;
  const size_t end = skipWhitespace(text, value.end);
  if (end != text.size()) return unexpectedAt(text, end, "after the top-level value");
  return std::nullopt;
}

}  // namespace varnel::service::json
