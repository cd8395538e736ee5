// Analysing again only the top-level function that edits went into.
//
// Why the answer is the whole text's: the parser reads top-level declarations one after the
// other, each from the same state (after a semicolon), and the analysis takes each function on
// its own. So when the text parsed without a syntax error, and the edited function, parsed
// alone after "package p;" at the same offsets, is still one function declaration without an
// error, ending just where its text ends, then parsing the whole edited text gives the same
// declarations before and after it (the same bytes, read from the same state: the function
// still ends in its own last byte, untouched by the edits), and so the same scopes, lines
// shifted by the lines the edits added. Anything else (an edit outside every function, a
// function that no longer parses alone) has the whole text analysed again.
#include <algorithm>
#include <iterator>

#include "lsp/document.h"
#include "syntax/buffer_trim.h"

namespace varnel::lsp {
namespace {

// What stands before a function analysed alone; spaces fill the rest, up to its offset.
constexpr std::string_view kFunctionHeader = "package p;";

// True when the tree of a function analysed alone has exactly one top-level function
// declaration from `start` to `end`.
bool parsedAsOneFunction(const syntax::Tree& tree, size_t start, size_t end) {
  std::vector<syntax::NodeId> children;
  tree.children(tree.root(), children);
  return std::any_of(children.begin(), children.end(), [&](syntax::NodeId child) {
    const syntax::Node& node = tree.node(child);
    return node.kind() == syntax::NodeKind::FuncDecl && node.start == start && node.end == end;
  });
}

// True when `gap` (the text between two top-level functions, or after the last one when
// `atEnd`) holds only blanks and closed comments, and so reads as the semicolon that ends the
// function before it: a line break, a comment holding one, or the end of the text.
bool isBlankGap(std::string_view gap, bool atEnd) {
  bool lineBreak = atEnd;
  for (size_t at = 0; at < gap.size();) {
    const char c = gap[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      lineBreak = lineBreak || c == '\n';
      ++at;
    } else if (gap.substr(at, 2) == "//") {
      const size_t lf = gap.find('\n', at);
      if (lf == std::string_view::npos) return false;  // it would run into what follows
      lineBreak = true;
      at = lf + 1;
    } else if (gap.substr(at, 2) == "/*") {
      const size_t close = gap.find("*/", at + 2);
      if (close == std::string_view::npos) return false;
      lineBreak = lineBreak || gap.substr(at, close - at).find('\n') != std::string_view::npos;
      at = close + 2;
    } else {
      return false;
    }
  }
  return lineBreak;
}

}  // namespace

bool Document::shiftPastBlankGap(size_t begin, size_t end, size_t inserted, int64_t addedLines) {
  const std::vector<TopLevelFunction>& functions = analysis_.functions;
  // The first function after the edit; the edit must start after the one before it.
  const auto next = std::lower_bound(
      functions.begin(), functions.end(), end,
      [](const TopLevelFunction& function, size_t at) { return function.start < at; });
  if (next == functions.begin() || begin < std::prev(next)->end) return false;
  const TopLevelFunction& before = *std::prev(next);
  const bool atEnd = next == functions.end();
  const size_t scopesAfter = atEnd ? analysis_.scopes.size() : next->firstScope;
  if (before.firstScope + before.scopeCount != scopesAfter) return false;  // scopes in the gap
  const int64_t delta = static_cast<int64_t>(inserted) - static_cast<int64_t>(end - begin);
  const size_t gapEnd =
      atEnd ? text_.size() : static_cast<size_t>(static_cast<int64_t>(next->start) + delta);
  if (!isBlankGap(std::string_view(text_).substr(before.end, gapEnd - before.end), atEnd)) {
    return false;
  }
  for (size_t scope = scopesAfter; scope < analysis_.scopes.size(); ++scope) {
    analysis_.scopes[scope].StartLine += addedLines;
    analysis_.scopes[scope].EndLine += addedLines;
  }
  const auto moved = [&](syntax::Pos at) {
    return static_cast<syntax::Pos>(static_cast<int64_t>(at) + delta);
  };
  for (analyzer::ScopeCall& call : analysis_.calls) {
    if (call.scope < scopesAfter) continue;
    call.start = moved(call.start);
    call.end = moved(call.end);
  }
  for (auto function = analysis_.functions.begin() + (next - functions.begin());
       function != analysis_.functions.end(); ++function) {
    function->start = moved(function->start);
    function->end = moved(function->end);
  }
  analysis_.lineCount = lineStarts_.size();
  return true;
}

void Document::recordTopLevelFunctions(const syntax::Tree& tree) {
  std::vector<syntax::NodeId> children;
  tree.children(tree.root(), children);
  for (syntax::NodeId child : children) {
    const syntax::Node& node = tree.node(child);
    if (node.kind() == syntax::NodeKind::FuncDecl) {
      analysis_.functions.push_back({node.start, node.end, 0, 0});
    }
  }
  // Where each scope's first call stands (the calls are ordered by scope): the scopes come
  // function by function in text order, so each function's are a run of them.
  std::vector<syntax::Pos> firstCall(analysis_.scopes.size());
  for (auto call = analysis_.calls.rbegin(); call != analysis_.calls.rend(); ++call) {
    firstCall[call->scope] = call->start;
  }
  size_t scope = 0;
  for (TopLevelFunction& function : analysis_.functions) {
    while (scope < firstCall.size() && firstCall[scope] < function.start) ++scope;
    function.firstScope = static_cast<uint32_t>(scope);
    while (scope < firstCall.size() && firstCall[scope] < function.end) ++scope;
    function.scopeCount = static_cast<uint32_t>(scope - function.firstScope);
  }
}

void Document::noteEdit(size_t begin, size_t end, size_t inserted) {
  if (staleness_ == Staleness::whole) return;
  const int64_t delta = static_cast<int64_t>(inserted) - static_cast<int64_t>(end - begin);
  if (staleness_ == Staleness::none) {
    // The function holding the edit, with its first byte and its last one untouched.
    const std::vector<TopLevelFunction>& functions = analysis_.functions;
    const auto after = std::upper_bound(
        functions.begin(), functions.end(), begin,
        [](size_t at, const TopLevelFunction& function) { return at <= function.start; });
    if (after == functions.begin() || end >= std::prev(after)->end) {
      staleness_ = Staleness::whole;
      return;
    }
    staleness_ = Staleness::oneFunction;
    editedFunction_ = static_cast<size_t>(std::prev(after) - functions.begin());
    editedEnd_ = std::prev(after)->end;
    byteDelta_ = 0;
  } else if (begin <= analysis_.functions[editedFunction_].start || end >= editedEnd_) {
    staleness_ = Staleness::whole;
    return;
  }
  editedEnd_ = static_cast<size_t>(static_cast<int64_t>(editedEnd_) + delta);
  byteDelta_ += delta;
}

bool Document::reanalyseEditedFunction(AnalysisScratch& scratch) {
  TopLevelFunction& edited = analysis_.functions[editedFunction_];
  if (edited.start < kFunctionHeader.size()) return false;
  // The function at its own offsets, so that its scopes come out in the document's lines.
  std::string& text = scratch.functionText;
  text.assign(kFunctionHeader);
  text.append(edited.start - kFunctionHeader.size(), ' ');
  text.append(text_, edited.start, editedEnd_ - edited.start);
  analyzer::Workspace& workspace = scratch.workspace;
  analyzer::FileScopes found = analyzer::processFile(
      "", text, workspace, analyzer::LockFreeTexts::parsed,
      analyzer::LineNumbering::startingAt(lineStarts_), &scratch.functionCalls);
  const bool alone = found.syntaxErrors == 0 &&
                     parsedAsOneFunction(workspace.parse.tree, edited.start, editedEnd_);
  workspace.releaseStorageOver(kKeptWorkspaceBytes);
  syntax::releaseStorageOver(text, kKeptWorkspaceBytes);
  if (!alone) return false;

  // The function's scopes replace its old ones; those after it move by the lines and bytes the
  // edits added.
  std::vector<analyzer::LockScope> fresh;
  if (found.scopes) fresh = std::move(*found.scopes);
  const uint32_t first = edited.firstScope;
  const uint32_t oldEnd = first + edited.scopeCount;
  const auto count = static_cast<uint32_t>(fresh.size());
  const int64_t lineDelta =
      static_cast<int64_t>(lineStarts_.size()) - static_cast<int64_t>(analysis_.lineCount);
  std::vector<analyzer::LockScope>& scopes = analysis_.scopes;
  for (size_t scope = oldEnd; scope < scopes.size(); ++scope) {
    scopes[scope].StartLine += lineDelta;
    scopes[scope].EndLine += lineDelta;
  }
  scopes.erase(scopes.begin() + first, scopes.begin() + oldEnd);
  scopes.insert(scopes.begin() + first, std::make_move_iterator(fresh.begin()),
                std::make_move_iterator(fresh.end()));

  const auto moved = [&](syntax::Pos at) {
    return static_cast<syntax::Pos>(static_cast<int64_t>(at) + byteDelta_);
  };
  std::vector<analyzer::ScopeCall>& calls = scratch.calls;
  calls.clear();
  for (const analyzer::ScopeCall& call : analysis_.calls) {
    if (call.scope < first) calls.push_back(call);
  }
  for (analyzer::ScopeCall call : scratch.functionCalls) {
    call.scope += first;
    calls.push_back(call);
  }
  for (analyzer::ScopeCall call : analysis_.calls) {
    if (call.scope < oldEnd) continue;
    call.scope = call.scope - oldEnd + first + count;
    call.start = moved(call.start);
    call.end = moved(call.end);
    calls.push_back(call);
  }
  std::swap(analysis_.calls, calls);

  edited.end = static_cast<syntax::Pos>(editedEnd_);
  edited.scopeCount = count;
  for (size_t later = editedFunction_ + 1; later < analysis_.functions.size(); ++later) {
    TopLevelFunction& function = analysis_.functions[later];
    function.start = moved(function.start);
    function.end = moved(function.end);
    function.firstScope = function.firstScope - oldEnd + first + count;
  }
  analysis_.lineCount = lineStarts_.size();
  return true;
}

}  // namespace varnel::lsp
