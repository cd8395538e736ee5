#include "lsp/document.h"

#include <utility>

namespace varnel::lsp {
namespace {

// Where an edit replaced bytes: [begin, end) of the text before it, by `inserted` bytes; a
// whole text replaced is not located.
struct AppliedEdit {
  bool located = false;
  size_t begin = 0;
  size_t end = 0;
  size_t inserted = 0;
};

// Replaces the range of `change` (or all) in `text`, updates its line starts and says where
// into `applied`. The reason when it does not fit, and then `text` is unchanged.
std::optional<std::string> applyChange(std::string& text, std::vector<syntax::Pos>& lineStarts,
                                       const TextChange& change, PositionEncoding encoding,
                                       AppliedEdit& applied) {
  size_t begin = 0;
  size_t end = text.size();
  if (change.range) {
    const LinedText lines(text, lineStarts);
    const std::optional<size_t> from = lines.offsetOf(change.range->start, encoding);
    const std::optional<size_t> to = lines.offsetOf(change.range->end, encoding);
    if (!from || !to) {
      return "the edit range reaches past the end of the document (" +
             std::to_string(lines.lineCount()) + " lines)";
    }
    // Compared as offsets: two positions in one character, or past one line's end, may meet.
    if (*to < *from) return std::string("the edit range ends before it starts");
    begin = *from;
    end = *to;
  }
  if (text.size() - (end - begin) + change.text.size() > kMaxDocumentBytes) {
    return "the edit would make the document larger than " + std::to_string(kMaxDocumentBytes) +
           " bytes";
  }
  text.replace(begin, end - begin, change.text);
  computeLineStarts(text, lineStarts);
  applied = {change.range.has_value(), begin, end, change.text.size()};
  return std::nullopt;
}

}  // namespace

std::vector<HeldInDocument> heldInTree(const syntax::LineTable& lines,
                                       const analyzer::LineNumbering& numbering,
                                       const syntax::Tree& tree, analyzer::FlowWorkspace& flow) {
  analyzer::FileRegions found = analyzer::heldRegionsOfTree(lines, numbering, tree, flow);
  std::vector<HeldInDocument> held;
  held.reserve(found.regions.size());
  for (analyzer::HeldRegion& region : found.regions) held.push_back({std::move(region), {}});
  for (const analyzer::LockLeak& leak : found.leaks) held[leak.region].leak = leak;
  return held;
}

Document::Document(std::string text, int64_t version) : text_(std::move(text)), version_(version) {
  text_.shrink_to_fit();  // a text decoded from JSON may hold twice its size
  computeLineStarts(text_, lineStarts_);
  lineStarts_.shrink_to_fit();
}

std::optional<std::string> Document::applyChanges(std::span<const TextChange> changes,
                                                  PositionEncoding encoding, int64_t version) {
  std::vector<AppliedEdit> applied(changes.size());
  if (changes.size() == 1) {
    // The usual case: one edit, checked before the text is touched, so no copy is needed.
    if (auto refused = applyChange(text_, lineStarts_, changes[0], encoding, applied[0])) {
      return refused;
    }
  } else if (!changes.empty()) {
    // Each edit's range is in the text the edits before it left: they are applied to a copy,
    // which replaces the text only when every one of them fits.
    std::string text = text_;
    std::vector<syntax::Pos> lineStarts = lineStarts_;
    for (size_t i = 0; i < changes.size(); ++i) {
      if (auto refused = applyChange(text, lineStarts, changes[i], encoding, applied[i])) {
        return refused;
      }
    }
    text_ = std::move(text);
    lineStarts_ = std::move(lineStarts);
  }
  version_ = version;
  ++edits_;
  for (const AppliedEdit& edit : applied) {
    if (edit.located) {
      noteEdit(edit.begin, edit.end, edit.inserted);
    } else {
      staleness_ = Staleness::Whole;
    }
  }
  return std::nullopt;
}

const DocumentAnalysis& Document::analysis(AnalysisScratch& scratch) {
  if (staleness_ == Staleness::OneRegion && reanalyseEditedRegion(scratch)) {
    staleness_ = Staleness::None;
  }
  if (staleness_ != Staleness::None) analyzeWhole(scratch);
  staleness_ = Staleness::None;
  return analysis_;
}

void Document::analyzeWhole(AnalysisScratch& scratch) {
  analyzer::Workspace& workspace = scratch.workspace;
  analyzer::FileScopes found =
      analyzer::processFile("", text_, workspace, analyzer::LockFreeTexts::Skipped,
                            analyzer::LineNumbering::startingAt(lineStarts_), &analysis_.calls);
  analysis_.scopes.clear();
  if (found.scopes) analysis_.scopes = std::move(*found.scopes);
  analysis_.regions.clear();
  analysis_.held.clear();
  // A text without a lock method's name is answered without a parse: it has no tree to keep.
  if (text_.find(analyzer::kAcquisitionMark) != std::string::npos) {
    analysis_.held =
        heldInTree(workspace.parse.lines, analyzer::LineNumbering::startingAt(lineStarts_),
                   workspace.parse.tree, scratch.flow);
    recordRegions(workspace.parse.tree);
  }
  analysis_.lineCount = lineStarts_.size();
  workspace.releaseStorageOver(kKeptWorkspaceBytes);
}

}  // namespace varnel::lsp
