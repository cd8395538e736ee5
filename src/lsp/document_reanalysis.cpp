// Analyzing again only the part of a text that edits went into.
//
// The parser reads the top-level declarations of a text one after the other, and the analysis
// takes each function on its own. A text is cut into regions, each from a top-level function
// declaration that the parse of the whole text met (its "func") to the next one, or to the end
// of the text: the function, and what stands between it and the next (blank lines, comments,
// other declarations, or text that did not parse). At the start of each region, the parser of
// the whole text begins a top-level declaration with that "func" token.
//
// When edits stay inside one region, leaving its "func" and the next region's untouched, the
// region is parsed again alone: after "package p;" and spaces up to its offset, and followed by
// a function of its own that holds no lock ("func _() {}") where the next region's "func"
// stands (at the end of the text for the last region, after a line break if the text ends
// without one). Up to the moment the parser reaches that "func", the bytes it has read are the
// same as in the whole text, read from the same state, and at that token it has looked no
// further than the next token, which starts a function's name or receiver in both. So if that
// function parses as a top-level declaration of its own, the parser of the whole text reached
// the next region's "func" in the same state and went on from there as it did before the
// edits: every other region parses as before, and the edited region's scopes are those of its
// parse alone, the lines of the regions after it shifted by the lines the edits added.
//
// No syntax error may stand past that "func", nor at it for the last region, where it stands in
// for the end of the text (an error reported at the next region's "func", such as a missing
// semicolon after the declaration before it, is reported there in the whole text too). The next
// region's "func" must start a line, as the one put in its place does: inside an unclosed body,
// the parser takes "func" at a line start, followed by a name or by a method's receiver and
// name, for the next declaration, and only there. Anything else (an edit before the first
// function, across two regions, or into a "func"; a region whose parse reaches past the
// function put after it) has the whole text analyzed again.
#include <algorithm>
#include <iterator>

#include "lsp/document.h"
#include "storage/reused_buffers.h"

namespace varnel::lsp {
namespace {

// What stands before a region analyzed alone; spaces fill the rest, up to its offset.
constexpr std::string_view kRegionHeader = "package p;";
// What stands after it, where the next region's "func" is: a function that holds no lock.
constexpr std::string_view kRegionFooter = "func _() {}";
// The bytes at the start of a region that edits must leave alone: "func" and the byte after it,
// which keep the token that starts the region.
constexpr size_t kFuncKeywordBytes = 5;

// True when the tree has a top-level function declaration from `start` to `end`.
bool hasFunction(const syntax::Tree& tree, size_t start, size_t end) {
  std::vector<syntax::NodeId> children;
  tree.children(tree.root(), children);
  return std::any_of(children.begin(), children.end(), [&](syntax::NodeId child) {
    const syntax::Node& node = tree.node(child);
    return node.kind() == syntax::NodeKind::FuncDecl && node.start == start && node.end == end;
  });
}

// True when every syntax error of the parse (all of them kept) lies before `end`.
bool errorsBefore(const syntax::ErrorList& errors, size_t end) {
  return errors.count() == errors.kept().size() &&
         std::all_of(errors.kept().begin(), errors.kept().end(),
                     [&](const syntax::SyntaxError& error) { return error.pos < end; });
}

}  // namespace

void Document::recordRegions(const syntax::Tree& tree) {
  std::vector<syntax::NodeId> children;
  tree.children(tree.root(), children);
  for (syntax::NodeId child : children) {
    const syntax::Node& node = tree.node(child);
    if (node.kind() == syntax::NodeKind::FuncDecl) analysis_.regions.push_back({node.start, 0, 0});
  }
  // Where each scope's first call stands (the calls are ordered by scope): the scopes come
  // function by function in text order, so each region's are a run of them.
  // Each region's flow-following regions are a run too, by where their acquisitions stand.
  size_t held = 0;
  for (size_t region = 0; region < analysis_.regions.size(); ++region) {
    const bool last = region + 1 == analysis_.regions.size();
    while (held < analysis_.held.size() &&
           analysis_.held[held].region.acquireStart < analysis_.regions[region].start)
      ++held;
    analysis_.regions[region].firstHeld = static_cast<uint32_t>(held);
    while (held < analysis_.held.size() &&
           (last || analysis_.held[held].region.acquireStart < analysis_.regions[region + 1].start))
      ++held;
    analysis_.regions[region].heldCount =
        static_cast<uint32_t>(held - analysis_.regions[region].firstHeld);
  }
  std::vector<syntax::Pos> firstCall(analysis_.scopes.size());
  for (auto call = analysis_.calls.rbegin(); call != analysis_.calls.rend(); ++call) {
    firstCall[call->scope] = call->start;
  }
  size_t scope = 0;
  for (size_t region = 0; region < analysis_.regions.size(); ++region) {
    const syntax::Pos start = analysis_.regions[region].start;
    const bool last = region + 1 == analysis_.regions.size();
    while (scope < firstCall.size() && firstCall[scope] < start) ++scope;
    analysis_.regions[region].firstScope = static_cast<uint32_t>(scope);
    while (scope < firstCall.size() &&
           (last || firstCall[scope] < analysis_.regions[region + 1].start)) {
      ++scope;
    }
    analysis_.regions[region].scopeCount =
        static_cast<uint32_t>(scope - analysis_.regions[region].firstScope);
  }
}

void Document::spliceHeld(std::vector<HeldInDocument> fresh, int64_t lineDelta) {
  AnalyzedRegion& edited = analysis_.regions[editedRegion_];
  std::vector<HeldInDocument>& held = analysis_.held;
  const uint32_t first = edited.firstHeld;
  const uint32_t oldEnd = first + edited.heldCount;
  for (size_t i = oldEnd; i < held.size(); ++i) {
    analyzer::HeldRegion& region = held[i].region;
    region.AcquireLine += lineDelta;
    region.acquireStart = static_cast<syntax::Pos>(region.acquireStart + byteDelta_);
    region.acquireEnd = static_cast<syntax::Pos>(region.acquireEnd + byteDelta_);
    for (analyzer::LineRange& range : region.held) {
      range.first += lineDelta;
      range.last += lineDelta;
    }
    for (analyzer::PathEnd& end : region.ends) end.line += lineDelta;
    if (held[i].leak) {
      held[i].leak->returnLine += lineDelta;
      held[i].leak->releaseLine += lineDelta;
    }
  }
  const auto count = static_cast<uint32_t>(fresh.size());
  held.erase(held.begin() + first, held.begin() + oldEnd);
  held.insert(held.begin() + first, std::make_move_iterator(fresh.begin()),
              std::make_move_iterator(fresh.end()));
  edited.heldCount = count;
  for (size_t later = editedRegion_ + 1; later < analysis_.regions.size(); ++later)
    analysis_.regions[later].firstHeld =
        analysis_.regions[later].firstHeld - oldEnd + first + count;
}

void Document::noteEdit(size_t begin, size_t end, size_t inserted) {
  if (staleness_ == Staleness::Whole) return;
  const int64_t delta = static_cast<int64_t>(inserted) - static_cast<int64_t>(end - begin);
  const std::vector<AnalyzedRegion>& regions = analysis_.regions;
  if (staleness_ == Staleness::None) {
    // The region holding the edit, its "func" untouched.
    const auto after = std::upper_bound(regions.begin(), regions.end(), begin,
                                        [](size_t at, const AnalyzedRegion& region) {
                                          return at < region.start + kFuncKeywordBytes;
                                        });
    if (after == regions.begin()) {
      staleness_ = Staleness::Whole;
      return;
    }
    editedRegion_ = static_cast<size_t>(std::prev(after) - regions.begin());
    nextRegionAt_ = after == regions.end() ? std::nullopt : std::optional<size_t>(after->start);
    byteDelta_ = 0;
    staleness_ = Staleness::OneRegion;
  } else if (begin < regions[editedRegion_].start + kFuncKeywordBytes) {
    staleness_ = Staleness::Whole;
    return;
  }
  // The next region's "func" must stay where it is.
  if (nextRegionAt_ && end > *nextRegionAt_) {
    staleness_ = Staleness::Whole;
    return;
  }
  if (nextRegionAt_)
    *nextRegionAt_ = static_cast<size_t>(static_cast<int64_t>(*nextRegionAt_) + delta);
  byteDelta_ += delta;
}

bool Document::reanalyseEditedRegion(AnalysisScratch& scratch) {
  AnalyzedRegion& edited = analysis_.regions[editedRegion_];
  const size_t end = nextRegionAt_.value_or(text_.size());
  const bool atLineStart = end > 0 && text_[end - 1] == '\n';
  if (edited.start < kRegionHeader.size() || (nextRegionAt_ && !atLineStart)) return false;
  // The region at its own offsets, so that its scopes come out in the document's lines.
  std::string& text = scratch.regionText;
  text.assign(kRegionHeader);
  text.append(edited.start - kRegionHeader.size(), ' ');
  text.append(text_, edited.start, end - edited.start);
  if (!atLineStart) text.push_back('\n');
  const size_t footer = text.size();
  text.append(kRegionFooter);
  analyzer::Workspace& workspace = scratch.workspace;
  analyzer::FileScopes found =
      analyzer::processFile("", text, workspace, analyzer::LockFreeTexts::Parsed,
                            analyzer::LineNumbering::startingAt(lineStarts_), &scratch.regionCalls);
  const bool alone = hasFunction(workspace.parse.tree, footer, text.size()) &&
                     errorsBefore(workspace.parse.errors, nextRegionAt_ ? end + 1 : end);
  std::vector<HeldInDocument> freshHeld;
  if (alone && text.find(analyzer::kAcquisitionMark) != std::string::npos) {
    freshHeld = heldInTree(workspace.parse.lines, analyzer::LineNumbering::startingAt(lineStarts_),
                           workspace.parse.tree, scratch.flow);
  }
  workspace.releaseStorageOver(kKeptWorkspaceBytes);
  storage::releaseStorageOver(text, kKeptWorkspaceBytes);
  if (!alone) return false;

  // The region's scopes replace its old ones; those after it move by the lines and bytes the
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
  for (analyzer::ScopeCall call : scratch.regionCalls) {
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

  spliceHeld(std::move(freshHeld), lineDelta);
  edited.scopeCount = count;
  for (size_t later = editedRegion_ + 1; later < analysis_.regions.size(); ++later) {
    AnalyzedRegion& region = analysis_.regions[later];
    region.start = moved(region.start);
    region.firstScope = region.firstScope - oldEnd + first + count;
  }
  analysis_.lineCount = lineStarts_.size();
  return true;
}

}  // namespace varnel::lsp
