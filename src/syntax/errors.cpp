#include "syntax/errors.h"

#include <array>

namespace varnel::syntax {

namespace {

constexpr std::array kMessages = {
#define SYNTAX_ERROR(code, message) message,
#include "syntax/syntax_errors.def"
#undef SYNTAX_ERROR
};

}  // namespace

const char* errorMessage(ErrorCode code) {
  return kMessages[static_cast<size_t>(code)];
}

}  // namespace varnel::syntax
