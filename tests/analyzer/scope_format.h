// Compact text of an analysis result for table tests: "null", or scopes joined by "; " as
// "varName Lock 11-19 defer".
#pragma once

#include <string>

#include "analyzer/analyzer.h"

namespace varnel::analyzer::testing {

inline std::string formatScopes(const std::optional<std::vector<LockScope>>& scopes) {
  if (!scopes) return "null";
  std::string out;
  for (const LockScope& s : *scopes) {
    if (!out.empty()) out += "; ";
    out += s.VarName + " " + std::string(s.LockType) + " " + std::to_string(s.StartLine) + "-" +
           std::to_string(s.EndLine) + (s.IsDefer ? " defer" : "");
  }
  return out.empty() ? "[]" : out;
}

inline std::string formatResult(const FileScopes& result) {
  if (result.error) return "error: " + *result.error;
  return formatScopes(result.scopes);
}

}  // namespace varnel::analyzer::testing
