// The lock checks across one Go package: its files read together (declarations, lock classes,
// function summaries), each function walked once with the flow-following analysis, and the
// findings of every kind (finding_kinds.def). Used by varnel-go-scopes and varnel-go-lsp alike.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "analyzer/analyzer.h"
#include "analyzer/held_regions.h"
#include "package/declarations.h"
#include "package/findings.h"

namespace varnel::package {

// The findings of `kinds` in `files` (the parsed files of one package), ascending by file,
// line and kind. Lines are numbered as `numbering` says. Must run on a stack of
// syntax::kParseStackBytes (the walk recurses once per nesting level of statements).
std::vector<Finding> checkPackage(std::span<const PackageFile> files,
                                  const analyzer::LineNumbering& numbering,
                                  analyzer::FlowWorkspace& flow, FindingKinds kinds);

// The checks of one package kept from one check to the next, for a reader that checks the
// same package again after each edit (varnel-go-lsp). What each file told the checks (its
// declarations, the walks of its functions, their summaries' own parts and calls) is kept
// while the file's text stays the same and no file's declarations change: an edit inside a
// function's body walks only the edited file's functions again, and then the summaries, the
// calls made while holding a lock and the orders are put together again for the package.
// The findings are those checkPackage would give.
class PackageAnalysis {
 public:
  // Whether the package will be checked again: only then are the files' texts hashed, to know
  // them again.
  enum class Rechecks { Expected, None };

  explicit PackageAnalysis(const analyzer::LineNumbering& numbering,
                           Rechecks rechecks = Rechecks::Expected);
  ~PackageAnalysis();
  PackageAnalysis(PackageAnalysis&&) noexcept;
  PackageAnalysis& operator=(PackageAnalysis&&) noexcept;

  // As checkPackage. A file is the one checked before when it has the same path, text and
  // position among `files`; its tree and lines must be parsed from that text. `textHashes`,
  // when the reader keeps them (one per file), spare hashing the texts to know them again.
  std::vector<Finding> check(std::span<const PackageFile> files, analyzer::FlowWorkspace& flow,
                             FindingKinds kinds, std::span<const uint64_t> textHashes = {});

  // How many files the last check walked (the others' walks were kept).
  size_t filesWalked() const { return filesWalked_; }

 private:
  struct Kept;
  analyzer::LineNumbering numbering_;
  Rechecks rechecks_;
  std::unique_ptr<Kept> kept_;
  size_t filesWalked_ = 0;
};

}  // namespace varnel::package
