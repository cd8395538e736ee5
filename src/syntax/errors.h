// Syntax and scanning errors collected while parsing one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "token.h"

namespace varnel::syntax {

// What went wrong, one code per row of syntax_errors.def.
enum class ErrorCode : uint8_t {
#define SYNTAX_ERROR(code, message) code,
#include "syntax_errors.def"
#undef SYNTAX_ERROR
};

// The message of `code`: a static text, the one the Go toolchain gives for the same fault.
const char* errorMessage(ErrorCode code);

struct SyntaxError {
  Pos pos = 0;
  // A code, not a text: errors never allocate, so a hostile text full of errors costs no
  // memory per error beyond the capped list below.
  ErrorCode code = ErrorCode::SourceTooLarge;

  const char* message() const { return errorMessage(code); }
};

// Keeps the first `kMaxKept` errors with their positions (for tests and diagnostics) and counts
// all of them. Parsing never stops because of the number of errors.
class ErrorList {
 public:
  static constexpr size_t kMaxKept = 1000;

  void add(Pos pos, ErrorCode code) {
    ++count_;
    if (kept_.size() < kMaxKept) kept_.push_back({pos, code});
  }
  size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  const std::vector<SyntaxError>& kept() const { return kept_; }

  // Forgets every error, keeping the storage (at most kMaxKept entries) for the next text.
  void clear() {
    kept_.clear();
    count_ = 0;
  }

 private:
  std::vector<SyntaxError> kept_;
  size_t count_ = 0;
};

}  // namespace varnel::syntax
