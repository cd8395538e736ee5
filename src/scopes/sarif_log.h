// The SARIF 2.1.0 log of one run: two rules (lock-scope, lock-leak) and one result per scope or
// per leak, or a rule per kind of finding and a result per finding (--check), each file named
// relative to the folder it was found in. Written piece by piece as the
// results come, so that a large tree's log is never held whole.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "scopes/file_analysis.h"

namespace varnel::scopes {

// note: a lock scope; warning: one that --max-lines found too long.
enum class SarifLevel { Note, Warning };

// The rules a log lists: the scopes' and the leaks' (lock-scope, lock-leak), or one per kind of
// finding of --check (finding_kinds.def).
enum class SarifRules { Scopes, Checks };

class SarifLog {
 public:
  // `rootUris`: for each root (a folder the file paths are relative to), its absolute file URI
  // ending in '/'. Roots with the same URI share one uriBaseId: SRCROOT for the first,
  // SRCROOT2, SRCROOT3, ... for the next ones, in the order given.
  SarifLog(std::string_view toolVersion, std::span<const std::string> rootUris,
           SarifRules rules = SarifRules::Scopes);

  // Everything before the first result.
  void appendHead(std::string& out) const;

  // One result: `relativePath` ('/' between names) inside root number `root`.
  void appendResult(std::string& out, size_t root, std::string_view relativePath,
                    const analyzer::LockScope& scope, SarifLevel level);

  // One leak (rule lock-leak, a warning), from the acquisition's line to the line where a path
  // returns holding it.
  void appendLeak(std::string& out, size_t root, std::string_view relativePath,
                  const FoundLeak& leak);

  // One finding of --check (the rule of its kind, at its level), with the other lines it
  // involves as related locations. Only in a log of SarifRules::Checks.
  void appendFinding(std::string& out, size_t root, std::string_view relativePath,
                     const FoundFinding& finding);

  // Everything after the last result.
  void appendTail(std::string& out) const;

 private:
  // A result's opening up to its message, then from its message to its end.
  void appendResultHead(std::string& out, size_t ruleIndex, std::string_view level);
  // A location object; its "physicalLocation" member alone.
  void appendLocation(std::string& out, size_t root, std::string_view relativePath,
                      int64_t startLine, int64_t endLine) const;
  void appendPhysicalLocation(std::string& out, size_t root, std::string_view relativePath,
                              int64_t startLine, int64_t endLine) const;
  void appendResultTail(std::string& out, std::string_view message, size_t root,
                        std::string_view relativePath, int64_t startLine, int64_t endLine) const;

  std::string toolVersion_;
  SarifRules rules_;
  std::vector<std::string> baseUris_;  // distinct, in the order of their first root
  std::vector<size_t> baseOfRoot_;     // index into baseUris_ for each root
  bool firstResult_ = true;
};

}  // namespace varnel::scopes
