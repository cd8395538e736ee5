/*
 * Picks the package name and the top-level names out of Go source by looking only at how each line
 * begins. Both public functions pull lines from the same cursor and cut names with the same
 * helper, which gives an empty view where no name stands. The results are views into the caller's
 * text, so that text must outlive them.
 */
#include "package/file_needs.h"

namespace varnel::package {

namespace {

bool isNameByte(char c) {
  // Bytes from 0x80 up keep UTF-8 letters whole; without the cast they are negative where char is
  // signed.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The name at the start of `text` (after blanks).
std::string_view leadingName(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  size_t end = at;
  while (end < text.size() && isNameByte(text[end])) ++end;
  return text.substr(at, end - at);
}

// The lines of a text, one at a time.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    // Without a further newline find gives npos, so min ends the last line at the text's end.
    const size_t end = std::min(text_.find('\n', at_), text_.size());
    line = text_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::string_view packageClause(std::string_view text) {
  Lines lines(text);
  for (std::string_view line; lines.next(line);) {
    if (line.starts_with("package ")) return leadingName(line.substr(8));
  }
  return {};
}

void declaredNames(std::string_view text, std::vector<std::string_view>& out) {
  out.clear();
  Lines lines(text);
  bool inGroup = false;  // in `type (` or `var (`
  for (std::string_view line; lines.next(line);) {
    if (inGroup) {
      if (line.starts_with(")")) {
        inGroup = false;
      } else if (line.starts_with("\t") && !line.starts_with("\t\t")) {
        // Exactly one tab marks an entry of the group; deeper lines belong to an entry's own body.
        if (const std::string_view name = leadingName(line); !name.empty()) out.push_back(name);
      }
      continue;
    }
    if (line.starts_with("func ")) {
      std::string_view rest = line.substr(5);
      if (rest.starts_with("(")) {  // a method: past its receiver
        const size_t close = rest.find(')');
        if (close == std::string_view::npos) continue;
        // `(s *Store) Get()` leaves ` Get()`, whose blank leadingName skips.
        rest = rest.substr(close + 1);
      }
      if (const std::string_view name = leadingName(rest); !name.empty()) out.push_back(name);
      continue;
    }
    for (std::string_view keyword : {"type ", "var "}) {
      if (!line.starts_with(keyword)) continue;
      const std::string_view rest = line.substr(keyword.size());
      if (rest.starts_with("(")) {
        inGroup = true;
      } else if (const std::string_view name = leadingName(rest); !name.empty()) {
        out.push_back(name);
      }
    }
  }
}

}  // namespace varnel::package
