// --fix and --diff for one file: the preferred fix of each of its findings (src/fixes) made to
// its text, written in place or printed as a diff. A file is fixed whole or not at all.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/declarations.h"
#include "package/findings.h"
#include "scopes/file_walk.h"
#include "scopes/options.h"

namespace varnel::scopes {

struct FileFixes {
  std::vector<bool> fixed;  // by finding: its fix made (--fix) or in the diff (--diff)
  std::string diff;         // --diff: the file's changes as a unified diff
  std::string note;         // why the file was left alone (for standard error), or empty
};

// `findings` are the file's, found in `files` (its package as checked); the file is `task`,
// read as `text`, with `syntaxErrors`. Nothing is made of a file that does not parse cleanly,
// whose fixes overlap, or (--fix) that changed on disk since it was read.
FileFixes fixFile(FixMode mode, const FileTask& task, std::string_view text, size_t syntaxErrors,
                  std::span<const package::Finding* const> findings,
                  std::span<const package::PackageFile> files);

}  // namespace varnel::scopes
