/*
 * Parses Go sources once, on construction, and runs the package checks over all of them together.
 * Both the findings and the `// want:` marks become sets of the same tuples, so a test can compare
 * found() with wanted() directly. files() lends out pointers into the parsed sources, and check()
 * passes them on.
 */
#include "checked_package.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace varnel::package {

CheckedPackage::CheckedPackage(std::vector<SourceFile> files) {
  for (SourceFile& file : files) {
    auto parsed = std::make_unique<Parsed>();
    // Moved into place before parsing, so the line table and the tree are built from the text
    // where it will stay; the heap object keeps its address as parsed_ grows.
    parsed->source = std::move(file);
    parsed->lines.reset(parsed->source.text);
    parsed->parse = syntax::parseFile(parsed->source.name, parsed->source.text, parsed->lines);
    parsed_.push_back(std::move(parsed));
  }
}

std::vector<PackageFile> CheckedPackage::files() const {
  std::vector<PackageFile> files;
  for (const auto& parsed : parsed_)
    files.push_back({parsed->source.name, &parsed->parse.tree, &parsed->lines});
  return files;
}

size_t CheckedPackage::syntaxErrors() const {
  size_t errors = 0;
  for (const auto& parsed : parsed_) errors += parsed->parse.errors.count();
  return errors;
}

std::vector<Finding> CheckedPackage::check(FindingKinds kinds) const {
  analyzer::FlowWorkspace flow;
  return checkPackage(files(), analyzer::LineNumbering::physical(), flow, kinds);
}

std::set<FoundAt> CheckedPackage::found(FindingKinds kinds) const {
  std::set<FoundAt> found;
  // finding.file indexes parsed_, whose order files() keeps. Two findings of one kind on one line
  // become one entry.
  for (const Finding& finding : check(kinds))
    found.insert({name(finding.file), finding.line, std::string(findingKindName(finding.kind))});
  return found;
}

std::set<FoundAt> CheckedPackage::wanted() const {
  std::set<FoundAt> wanted;
  for (const auto& parsed : parsed_) {
    std::istringstream lines(parsed->source.text);
    std::string line;
    for (int64_t number = 1; std::getline(lines, line); ++number) {
      const size_t mark = line.find("// want: ");
      if (mark == std::string::npos) continue;
      std::istringstream kinds(line.substr(mark + 9));
      for (std::string kind; kinds >> kind;) wanted.insert({parsed->source.name, number, kind});
    }
  }
  return wanted;
}

std::vector<SourceFile> readFolder(const std::string& folder) {
  std::vector<SourceFile> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".go") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.push_back({entry.path().filename().string(),
                     std::string(std::istreambuf_iterator<char>(in), {})});
  }
  // Directory iteration has no fixed order; sorting keeps file indexes repeatable.
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  return files;
}

}  // namespace varnel::package
