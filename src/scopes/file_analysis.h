// One file from disk to its lock scopes, in two steps that may run on different threads: read
// into a reused buffer, then analyzed as the daemon analyzes the same text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/held_regions.h"
#include "package/findings.h"
#include "scopes/file_walk.h"
#include "scopes/options.h"

namespace varnel::scopes {

// Where a syntax error is, in the file's own lines (line directives ignored, as an editor
// counts them): 1-based line, and 1-based column in bytes, as the Go toolchain counts them.
struct SyntaxErrorAt {
  int64_t line = 0;
  int64_t column = 0;
  std::string_view message;  // static text
};

// A lock leak (analyzer::LockLeak), as the report prints it.
struct FoundLeak {
  int64_t line = 0;        // of the acquisition
  int64_t returnLine = 0;  // where a path returns holding it
  std::string message;     // analyzer::describeLeak
};

// Another line a finding involves (package::RelatedSite), named as the report names files.
struct FoundSite {
  size_t root = 0;           // the starting point, as FileTask::root
  std::string relativePath;  // as FileTask::relativePath
  int64_t line = 0;
  std::string message;
};

// A lock finding of the checks across a package (package::Finding), as the report prints it.
struct FoundFinding {
  package::FindingKind kind = package::FindingKind::DoubleLock;
  int64_t line = 0;
  std::string message;
  std::vector<FoundSite> related;
};

struct FileResult {
  // As processFile returns them, or one per acquisition from the flow-following regions.
  std::optional<std::vector<analyzer::LockScope>> scopes;
  // With the checks across a package: every finding, and the leaks as --leaks prints them.
  std::vector<FoundFinding> findings;
  std::vector<FoundLeak> leaks;
  std::string diff;  // with --diff: the changes of the file's fixes
  std::vector<std::string> notes;  // said on standard error: a file read for context was not
  size_t syntaxErrors = 0;
  std::optional<SyntaxErrorAt> firstSyntaxError;  // the error nearest the start of the text
  uint64_t bytes = 0;                             // bytes read
  std::string error;  // not empty: the file could not be read or analyzed (reported, skipped)
};

// What readSource found: the file's length (its text is the start of the buffer), or why it
// could not be read: it is missing or not a regular file, it is longer than the parser can
// index, or it does not fit in memory.
struct SourceRead {
  size_t bytes = 0;
  std::string error;  // empty: read
};

// Reads the task's file into the start of `buffer`, which is reused from file to file: it
// grows when a file does not fit and is never cleared.
SourceRead readSource(const FileTask& task, std::string& buffer);

// Which scopes a file's result holds: the daemon's pairing (processFile), or one per
// acquisition from the flow-following analysis (analyzer/held_regions.h), spanning from the
// acquisition to the last line it is held on, with the file's lock leaks.
enum class ScopeSource { Pairing, FlowFollowing };

// How each file is analyzed: whether a text that cannot hold a scope is parsed all the same
// (for its syntax errors), how the lines of its scopes are numbered, and which scopes it gets.
struct AnalysisChoices {
  analyzer::LockFreeTexts lockFree = analyzer::LockFreeTexts::Skipped;
  analyzer::LineNumbering numbering = analyzer::LineNumbering::directives();
  ScopeSource source = ScopeSource::Pairing;
  FixMode fixes = FixMode::None;  // with the checks: their findings' fixes made or shown
};

// What one worker analyzes in, reused from file to file: the parse and the pairing's lists,
// and the flow-following walk's.
struct Workspaces {
  analyzer::Workspace analysis;
  analyzer::FlowWorkspace flow;
};

// Analyzes the text that readSource read for `task`. Must run on a stack of
// syntax::kParseStackBytes. A text that does not fit in memory gives a result with an error.
FileResult analyzeSource(const FileTask& task, std::string_view text, Workspaces& workspaces,
                         const AnalysisChoices& choices);

}  // namespace varnel::scopes
