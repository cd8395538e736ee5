// A package of Go sources held in memory and checked whole, for the tests of src/package, and
// the findings its sources expect: a line ending in `// want: KIND [KIND...]` expects a finding
// of each KIND on that line, and no line expects one it is not marked with.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "package/package_checks.h"
#include "syntax/parser.h"

namespace varnel::package {

struct SourceFile {
  std::string name;
  std::string text;
};

// A finding as the tests compare them: file name, line, kind name.
using FoundAt = std::tuple<std::string, int64_t, std::string>;

class CheckedPackage {
 public:
  explicit CheckedPackage(std::vector<SourceFile> files);

  std::vector<Finding> check(FindingKinds kinds = FindingKinds::all()) const;
  // The files as checkPackage is given them, valid while this package lives.
  std::vector<PackageFile> files() const;
  // The syntax errors of all the files.
  size_t syntaxErrors() const;
  // The findings, and what the `// want:` comments expect.
  std::set<FoundAt> found(FindingKinds kinds = FindingKinds::all()) const;
  std::set<FoundAt> wanted() const;
  const std::string& name(uint32_t file) const { return parsed_[file]->source.name; }

 private:
  struct Parsed {
    SourceFile source;
    syntax::LineTable lines;
    syntax::ParseResult parse;
  };
  std::vector<std::unique_ptr<Parsed>> parsed_;
};

// The .go files of a folder, in name order.
std::vector<SourceFile> readFolder(const std::string& folder);

}  // namespace varnel::package
