#include "lsp/document.h"

#include <utility>

namespace varnel::lsp {
namespace {

// Replaces the range of `change` (or all) in `text` and updates its line starts. The reason
// when it does not fit, and then `text` is unchanged.
std::optional<std::string> applyChange(std::string& text, std::vector<syntax::Pos>& lineStarts,
                                       const TextChange& change, PositionEncoding encoding) {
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
  return std::nullopt;
}

}  // namespace

Document::Document(std::string text, int64_t version) : text_(std::move(text)), version_(version) {
  text_.shrink_to_fit();  // a text decoded from JSON may hold twice its size
  computeLineStarts(text_, lineStarts_);
  lineStarts_.shrink_to_fit();
}

std::optional<std::string> Document::applyChanges(std::span<const TextChange> changes,
                                                  PositionEncoding encoding, int64_t version) {
  if (changes.size() == 1) {
    // The usual case: one edit, checked before the text is touched, so no copy is needed.
    if (auto refused = applyChange(text_, lineStarts_, changes[0], encoding)) return refused;
  } else if (!changes.empty()) {
    // Each edit's range is in the text the edits before it left: they are applied to a copy,
    // which replaces the text only when every one of them fits.
    std::string text = text_;
    std::vector<syntax::Pos> lineStarts = lineStarts_;
    for (const TextChange& change : changes) {
      if (auto refused = applyChange(text, lineStarts, change, encoding)) return refused;
    }
    text_ = std::move(text);
    lineStarts_ = std::move(lineStarts);
  }
  version_ = version;
  analysed_ = false;
  return std::nullopt;
}

const DocumentAnalysis& Document::analysis(analyzer::Workspace& workspace) {
  if (analysed_) return analysis_;
  analyzer::FileScopes found =
      analyzer::processFile("", text_, workspace, analyzer::LockFreeTexts::skipped,
                            analyzer::LineNumbering::startingAt(lineStarts_), &analysis_.calls);
  workspace.releaseStorageOver(kKeptWorkspaceBytes);
  analysis_.scopes.clear();
  if (found.scopes) analysis_.scopes = std::move(*found.scopes);
  analysed_ = true;
  return analysis_;
}

}  // namespace varnel::lsp
