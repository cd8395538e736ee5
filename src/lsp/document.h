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
#include "analyzer/held_regions.h"
#include "lsp/positions.h"

namespace varnel::lsp {

// The largest text a document may hold; an edit that would make it larger is refused. The
// body of one message is capped at the same size (see message_framing.h).
inline constexpr size_t kMaxDocumentBytes = size_t{64} << 20;

// What the analysis' workspace keeps between analyses. An editor has the same document analyzed
// again after each edit, so the storage its text needs is kept for the next analysis instead of
// being mapped and faulted in afresh each time (the parse reserves 12 bytes of nodes per byte
// of text, of which it writes, and so makes resident, a sixth or so for Go code): every text of
// up to about 5 MB keeps its storage. Larger ones free theirs once analyzed.
inline constexpr size_t kKeptWorkspaceBytes = size_t{64} << 20;

// One edit of a didChange notification: a range replaced by `text`, or without a range, the
// whole text replaced. The text is a view into the notification.
struct TextChange {
  std::optional<Range> range;
  std::string_view text;
};

// A region of an analyzed text: from a top-level function declaration to the next one, or to
// the end of the text (see document_reanalysis.cpp), and the scopes of the functions that
// begin in it (those of the function literals inside them included).
struct AnalyzedRegion {
  syntax::Pos start = 0;  // the function's "func"
  uint32_t firstScope = 0;
  uint32_t scopeCount = 0;
  uint32_t firstHeld = 0;  // its flow-following regions, a run of DocumentAnalysis::held
  uint32_t heldCount = 0;
};

// One flow-following region of a document (analyzer/held_regions.h) and its leak, if any.
struct HeldInDocument {
  analyzer::HeldRegion region;
  std::optional<analyzer::LockLeak> leak;  // its `region` index is meaningless here
};

// The scopes of a text in its own lines (1-based) and the calls that make them.
struct DocumentAnalysis {
  std::vector<analyzer::LockScope> scopes;
  std::vector<analyzer::ScopeCall> calls;  // ordered by scope, then by position
  // The flow-following regions, function by function in text order.
  std::vector<HeldInDocument> held;
  // The text's regions, in text order, so that after edits inside one of them only that one is
  // analyzed again; none when the text was not parsed (it names no lock method).
  std::vector<AnalyzedRegion> regions;
  size_t lineCount = 0;  // of the text analyzed
};

// What analyses work in, shared by every document: the analyzer's workspace, and the text and
// lists an edited region is analyzed again in.
struct AnalysisScratch {
  analyzer::Workspace workspace;
  analyzer::FlowWorkspace flow;
  std::string regionText;
  std::vector<analyzer::ScopeCall> regionCalls;
  std::vector<analyzer::ScopeCall> calls;
};

// The flow-following regions of a parsed text, each with its leak.
std::vector<HeldInDocument> heldInTree(const syntax::LineTable& lines,
                                       const analyzer::LineNumbering& numbering,
                                       const syntax::Tree& tree, analyzer::FlowWorkspace& flow);

class Document {
 public:
  Document(std::string text, int64_t version);

  std::string_view text() const { return text_; }
  LinedText lines() const { return LinedText(text_, lineStarts_); }
  std::span<const syntax::Pos> lineStarts() const { return lineStarts_; }
  int64_t version() const { return version_; }
  // How many notifications changed the text since it was opened: what a copy of its parse is
  // checked against before it is used.
  uint64_t edits() const { return edits_; }

  // Applies `changes` in order, each to the text the ones before it left, and takes `version`.
  // When one of them does not fit (a range outside the text or ending before it starts, or a
  // text past kMaxDocumentBytes), nothing changes and the reason is returned.
  std::optional<std::string> applyChanges(std::span<const TextChange> changes,
                                          PositionEncoding encoding, int64_t version);

  // The analysis of the current text: made on the first call after a change, then kept, so a
  // burst of edits costs one analysis. When every edit since the last analysis lies inside one
  // region of its text, only that region is analyzed again, if its parse alone ends where the
  // next region begins (see document_reanalysis.cpp); the answer is the same as the whole
  // text's. Must run on a stack of syntax::kParseStackBytes.
  const DocumentAnalysis& analysis(AnalysisScratch& scratch);

 private:
  // How the text differs from the one analysis_ was made of.
  enum class Staleness { None, OneRegion, Whole };

  // Takes note of an edit that replaced [begin, end) of the text with `inserted` bytes.
  void noteEdit(size_t begin, size_t end, size_t inserted);
  void analyzeWhole(AnalysisScratch& scratch);
  // Analyzes the edited region alone and splices its scopes in; false when its parse alone
  // does not end where the next region begins (then nothing has changed).
  bool reanalyseEditedRegion(AnalysisScratch& scratch);
  // Puts `fresh`, the flow-following regions of the edited region analyzed again, in place of
  // its old ones, and moves those after it by `lineDelta` lines and byteDelta_ bytes.
  void spliceHeld(std::vector<HeldInDocument> fresh, int64_t lineDelta);
  // Fills analysis_.regions from the parse of the whole text.
  void recordRegions(const syntax::Tree& tree);

  std::string text_;
  std::vector<syntax::Pos> lineStarts_;
  int64_t version_;
  uint64_t edits_ = 0;
  DocumentAnalysis analysis_;  // its storage is reused by the next analysis
  Staleness staleness_ = Staleness::Whole;
  // With Staleness::OneRegion: which region of analysis_.regions the edits are inside, where
  // the next one begins now (nothing for the last), and how many bytes longer the text is than
  // when analyzed.
  size_t editedRegion_ = 0;
  std::optional<size_t> nextRegionAt_;
  int64_t byteDelta_ = 0;
};

}  // namespace varnel::lsp
