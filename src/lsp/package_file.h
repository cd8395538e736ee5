// One Go file of a package as the lock checks across a package read it: its text (a sibling's
// own, read from disk, or a view of an open document's), the text's lines as an editor breaks
// them, and, once a check needs it, its tree, kept compact because it is kept for as long as the
// file does not change.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/positions.h"
#include "syntax/line_table.h"
#include "syntax/parser.h"
#include "syntax/tree.h"

namespace varnel::lsp {

class PackageFileText {
 public:
  // Whose text it is: its own (a sibling read from disk), or a view of an open document's,
  // which must outlive this object unchanged.
  enum class Viewing { OpenDocument };

  explicit PackageFileText(std::string text);
  // `lineStarts` are the document's own (computeLineStarts), viewed too.
  PackageFileText(std::string_view text, std::span<const syntax::Pos> lineStarts, Viewing);
  PackageFileText(const PackageFileText&) = delete;  // the tree and the lines view the text
  PackageFileText& operator=(const PackageFileText&) = delete;

  std::string_view text() const { return text_; }
  LinedText lines() const { return LinedText(text_, lineStarts_); }
  // Whether a lock method's name occurs in the text: a package none of whose files has one has
  // no finding, and needs no parse.
  bool mayLock() const { return mayLock_; }
  // A hash of the text: what tells, with the size, that a package is as it was when checked.
  uint64_t textHash() const { return textHash_; }

  // The tree, parsed the first time it is asked for in `buffers` (reused from file to file) and
  // then copied out at its own size. Must run on a stack of syntax::kParseStackBytes.
  const syntax::Tree& tree(syntax::ParseBuffers& buffers);
  const syntax::LineTable& lineTable() const { return lineTable_; }
  // The package clause's name once parsed; empty when the text has none that parses.
  std::string_view packageName() const { return packageName_; }

  // The editor's 0-based line of the Go line `goLine` (1-based, broken at line feeds only, as
  // the checks number lines): the same line unless the text holds a lone carriage return.
  uint64_t editorLine(int64_t goLine) const;

 private:
  void indexLines();

  std::string own_;
  std::string_view text_;
  std::vector<syntax::Pos> ownLineStarts_;
  std::span<const syntax::Pos> lineStarts_;
  bool mayLock_ = false;
  uint64_t textHash_ = 0;
  bool loneCarriageReturn_ = false;
  bool parsed_ = false;
  syntax::LineTable lineTable_;
  syntax::Tree tree_;
  std::string_view packageName_;
};

}  // namespace varnel::lsp
