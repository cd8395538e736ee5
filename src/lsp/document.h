// One open document: its text as the client last sent it, the text's line starts, the client's
// version, and the analysis of that text once something asked for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/analyzer.h"
#include "lsp/positions.h"

namespace varnel::lsp {

// The largest text a document may hold; an edit that would make it larger is refused. The
// body of one message is capped at the same size (see message_framing.h).
inline constexpr size_t kMaxDocumentBytes = size_t{64} << 20;

// What the analysis' workspace keeps between analyses. An editor has the same document analysed
// again after each edit, so the storage its text needs is kept for the next analysis instead of
// being mapped and faulted in afresh each time (the parse reserves 12 bytes of nodes per byte
// of text, of which it writes, and so makes resident, a sixth or so for Go code): every text of
// up to about 5 MB keeps its storage. Larger ones free theirs once analysed.
inline constexpr size_t kKeptWorkspaceBytes = size_t{64} << 20;
// What the server's reused message buffers keep between messages.
inline constexpr size_t kKeptBufferBytes = size_t{4} << 20;

// One edit of a didChange notification: a range replaced by `text`, or without a range, the
// whole text replaced. The text is a view into the notification.
struct TextChange {
  std::optional<Range> range;
  std::string_view text;
};

// The scopes of a text in its own lines (1-based) and the calls that make them.
struct DocumentAnalysis {
  std::vector<analyzer::LockScope> scopes;
  std::vector<analyzer::ScopeCall> calls;  // ordered by scope, then by position
};

class Document {
 public:
  Document(std::string text, int64_t version);

  std::string_view text() const { return text_; }
  LinedText lines() const { return LinedText(text_, lineStarts_); }
  int64_t version() const { return version_; }

  // Applies `changes` in order, each to the text the ones before it left, and takes `version`.
  // When one of them does not fit (a range outside the text or ending before it starts, or a
  // text past kMaxDocumentBytes), nothing changes and the reason is returned.
  std::optional<std::string> applyChanges(std::span<const TextChange> changes,
                                          PositionEncoding encoding, int64_t version);

  // The analysis of the current text: made on the first call after a change, then kept, so a
  // burst of edits costs one analysis. Must run on a stack of syntax::kParseStackBytes.
  const DocumentAnalysis& analysis(analyzer::Workspace& workspace);

 private:
  std::string text_;
  std::vector<syntax::Pos> lineStarts_;
  int64_t version_;
  DocumentAnalysis analysis_;  // its storage is reused by the next analysis
  bool analysed_ = false;      // analysis_ is that of the current text
};

}  // namespace varnel::lsp
