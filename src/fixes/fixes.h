// Quick fixes for the lock findings (src/package): exact text edits computed from the syntax
// tree and the text of the finding's file, never by printing the file again. Each edit keeps
// the receiver as written and the indentation of the statement it goes beside, so a file that
// was gofmt-clean stays so. Used by varnel-go-lsp (code actions) and varnel-go-scopes
// (--fix, --diff).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "package/declarations.h"
#include "package/findings.h"

namespace varnel::fixes {

// One replacement in a file's text: the bytes [start, end) become `text` (an insertion when
// start == end).
struct TextEdit {
  uint32_t start = 0;
  uint32_t end = 0;
  std::string text;

  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// Whether a fix is the one to apply without asking (an editor's preferred quick fix, the one
// --fix applies), or one more way offered beside it.
enum class Preference : uint8_t { Preferred, Alternative };

// One way to fix a finding: edits of the finding's file only, ascending and not overlapping.
struct Fix {
  std::string title;  // what it does, as an editor's menu shows it
  Preference preference = Preference::Alternative;
  std::vector<TextEdit> edits;

  friend bool operator==(const Fix&, const Fix&) = default;
};

// The fixes of `finding`, found in `files` (the package the finding was found in, as
// package::checkPackage was given it): none for a kind whose fix is a design choice
// (reentrant-call, lock-order, recursive-rlock), at most one Preferred.
std::vector<Fix> fixesFor(const package::Finding& finding,
                          std::span<const package::PackageFile> files);

}  // namespace varnel::fixes
