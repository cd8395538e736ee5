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

// A top-level function (declaration) of an analysed text, and the scopes it holds (those of the
// function literals inside it included).
struct TopLevelFunction {
  syntax::Pos start = 0;  // its "func"
  syntax::Pos end = 0;    // just past its last byte
  uint32_t firstScope = 0;
  uint32_t scopeCount = 0;
};

// The scopes of a text in its own lines (1-based) and the calls that make them.
struct DocumentAnalysis {
  std::vector<analyzer::LockScope> scopes;
  std::vector<analyzer::ScopeCall> calls;  // ordered by scope, then by position
  // When the text was parsed without a syntax error: its top-level functions, in text order, so
  // that after edits inside one of them only that one is analysed again. Empty otherwise.
  std::vector<TopLevelFunction> functions;
  size_t lineCount = 0;  // of the text analysed
};

// What analyses work in, shared by every document: the analyzer's workspace, and the text and
// lists an edited function is analysed again in.
struct AnalysisScratch {
  analyzer::Workspace workspace;
  std::string functionText;
  std::vector<analyzer::ScopeCall> functionCalls;
  std::vector<analyzer::ScopeCall> calls;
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
  // burst of edits costs one analysis. When the last analysed text parsed without a syntax error
  // and every edit since lies inside one of its top-level functions, only that function is
  // analysed again, if it still parses alone as exactly that function without an error (see
  // document_reanalysis.cpp); the answer is the same as the whole text's. Must run on a stack
  // of syntax::kParseStackBytes.
  const DocumentAnalysis& analysis(AnalysisScratch& scratch);

 private:
  // How the text differs from the one analysis_ was made of.
  enum class Staleness { none, oneFunction, whole };

  // Takes note of an edit that replaced [begin, end) of the text with `inserted` bytes.
  void noteEdit(size_t begin, size_t end, size_t inserted);
  // When the text is analysed and the edit (the only one since) lies between two top-level
  // functions, in text that is still only blanks and comments with a line break, moves the
  // scopes after it by the bytes and lines it added and returns true: the parse is the same.
  bool shiftPastBlankGap(size_t begin, size_t end, size_t inserted, int64_t addedLines);
  void analyseWhole(AnalysisScratch& scratch);
  // Analyses the edited function alone and splices its scopes in; false when it does not parse
  // alone as that one function without an error (then nothing has changed).
  bool reanalyseEditedFunction(AnalysisScratch& scratch);
  // Fills analysis_.functions from the parse of the whole text.
  void recordTopLevelFunctions(const syntax::Tree& tree);

  std::string text_;
  std::vector<syntax::Pos> lineStarts_;
  int64_t version_;
  DocumentAnalysis analysis_;  // its storage is reused by the next analysis
  Staleness staleness_ = Staleness::whole;
  // With Staleness::oneFunction: which function of analysis_.functions the edits are inside,
  // where it ends now, and how many bytes longer the text is than when analysed.
  size_t editedFunction_ = 0;
  size_t editedEnd_ = 0;
  int64_t byteDelta_ = 0;
};

}  // namespace varnel::lsp
