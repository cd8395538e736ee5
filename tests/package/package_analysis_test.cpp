// PackageAnalysis, which keeps what each file told the checks from one check of a package to
// the next: after every kind of edit, its findings are those of a whole check, and an edit
// inside a function's body walks only the edited file again (and of it only the functions
// whose text or place changed).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "checked_package.h"
#include "package/package_checks.h"
#include "syntax/parser.h"

namespace varnel::package {
namespace {

namespace fs = std::filesystem;

// A package whose files are edited as an editor does: the text of a file changed in place
// (same buffer, so the analysis must tell by the text itself), or replaced, then parsed again.
class EditedPackage {
 public:
  explicit EditedPackage(std::vector<SourceFile> sources) {
    for (SourceFile& source : sources) {
      auto file = std::make_unique<File>();
      file->name = std::move(source.name);
      file->text = std::move(source.text);
      file->text.reserve(file->text.size() + 64);  // edits of a few bytes stay in place
      files_.push_back(std::move(file));
      parse(files_.size() - 1);
    }
  }

  size_t size() const { return files_.size(); }
  std::string& text(size_t file) { return files_[file]->text; }
  void parse(size_t file) {
    File& at = *files_[file];
    at.lines.reset(at.text);
    at.parse = syntax::parseFile(at.name, at.text, at.lines);
  }
  void remove(size_t file) { files_.erase(files_.begin() + static_cast<ptrdiff_t>(file)); }

  std::vector<PackageFile> files() const {
    std::vector<PackageFile> out;
    for (const auto& file : files_) out.push_back({file->name, &file->parse.tree, &file->lines});
    return out;
  }

 private:
  struct File {
    std::string name;
    std::string text;
    syntax::LineTable lines;
    syntax::ParseResult parse;
  };
  std::vector<std::unique_ptr<File>> files_;
};

std::vector<Finding> checkedWhole(const EditedPackage& package) {
  analyzer::FlowWorkspace flow;
  return checkPackage(package.files(), analyzer::LineNumbering::physical(), flow,
                      FindingKinds::all());
}

// The edits tried on each file, each undone by the next but one.
enum class Edit {
  DropFirstUnlock,
  RenameFirstFunction,
  ToggleACharacterInPlace,
  CommentInAStruct,  // declares the same: walks only that file
  StatementAddedOnALine,  // the functions after it keep their lines, their nodes move
};

// Applies `edit` to `text`; false when the text has nothing to apply it to.
bool apply(Edit edit, std::string& text) {
  switch (edit) {
    case Edit::DropFirstUnlock: {
      // The first statement of a body that releases: its line deleted.
      for (size_t at = text.find(".Unlock()\n"); at != std::string::npos;
           at = text.find(".Unlock()\n", at + 1)) {
        const size_t start = text.rfind('\n', at) + 1;
        if (text[start] != '\t') continue;
        text.erase(start, text.find('\n', at) + 1 - start);
        return true;
      }
      return false;
    }
    case Edit::RenameFirstFunction: {
      const size_t at = text.find("\nfunc ");
      if (at == std::string::npos) return false;
      const size_t paren = text.find('(', at + 6);
      if (paren == std::string::npos) return false;
      // A method's name follows its receiver.
      const size_t name = text[at + 6] == '(' ? text.find(") ", at) + 2 : at + 6;
      text.insert(name, "Renamed");
      return true;
    }
    case Edit::StatementAddedOnALine: {
      const size_t at = text.find(".Lock()\n");
      if (at == std::string::npos) return false;
      text.insert(at + 7, "; _ = 0");
      return true;
    }
    case Edit::CommentInAStruct: {
      const size_t at = text.find(" struct {\n");
      if (at == std::string::npos) return false;
      text.insert(at + 10, "\t// A comment typed in.\n");
      return true;
    }
    case Edit::ToggleACharacterInPlace: {
      // An identifier's letter in the body of the last function that takes a lock.
      const size_t lock = text.rfind(".Lock()");
      if (lock == std::string::npos || lock == 0) return false;
      text[lock - 1] = text[lock - 1] == 'Q' ? 'R' : 'Q';
      return true;
    }
  }
  return false;
}

std::vector<std::vector<SourceFile>> packagesToEdit() {
  // A function whose findings come from its second walk (it calls a release helper) after one
  // that the edits change: taken over, its walk must move with its nodes.
  std::vector<std::vector<SourceFile>> packages = {{
      {"cache.go", "package cache\n\nimport \"sync\"\n\ntype Cache struct {\n\tmu sync.Mutex\n"
                   "\tn  int\n}\n\nfunc (c *Cache) Add() {\n\tc.mu.Lock()\n\tc.n++\n"
                   "\tc.mu.Unlock()\n}\n\nfunc (c *Cache) Flush(drop bool) {\n\tc.mu.Lock()\n"
                   "\tif drop {\n\t\tc.unlockAndReset()\n\t\treturn\n\t}\n\tc.mu.Unlock()\n}\n"},
      {"reset.go", "package cache\n\n// unlockAndReset must be called with c.mu held; it releases it.\n"
                   "func (c *Cache) unlockAndReset() {\n\tc.n = 0\n\tc.mu.Unlock()\n}\n"},
  }};
  for (const auto& kind : fs::directory_iterator(VARNEL_REAL_BUGS)) {
    if (!kind.is_directory()) continue;
    for (const auto& bug : fs::directory_iterator(kind.path()))
      if (bug.is_directory()) packages.push_back(readFolder(bug.path().string()));
  }
  // Real packages of several files that call each other's methods holding locks.
  for (const char* folder : {"sync", "net/rpc", "database/sql"}) {
    const fs::path path = fs::path(VARNEL_GO_CORPUS) / folder;
    if (!fs::is_directory(path)) continue;
    std::vector<SourceFile> files = readFolder(path.string());
    std::erase_if(files, [](const SourceFile& file) { return file.name.ends_with("_test.go"); });
    packages.push_back(std::move(files));
  }
  return packages;
}

TEST(PackageAnalysis, EveryEditGivesTheFindingsOfAWholeCheck) {
  const std::vector<std::vector<SourceFile>> packages = packagesToEdit();
  ASSERT_GE(packages.size(), 16u);
  for (const std::vector<SourceFile>& sources : packages) {
    EditedPackage package(sources);
    analyzer::FlowWorkspace flow;
    PackageAnalysis analysis(analyzer::LineNumbering::physical());
    const auto expectWhole = [&](const std::string& what) {
      EXPECT_EQ(analysis.check(package.files(), flow, FindingKinds::all()), checkedWhole(package))
          << what;
    };
    expectWhole(sources.front().name + " first");
    for (size_t file = 0; file < package.size(); ++file) {
      for (Edit edit : {Edit::DropFirstUnlock, Edit::RenameFirstFunction,
                        Edit::ToggleACharacterInPlace, Edit::CommentInAStruct,
                        Edit::StatementAddedOnALine}) {
        const std::string before = package.text(file);
        if (!apply(edit, package.text(file))) continue;
        const std::string what = sources[file].name + " edit " +
                                 std::to_string(static_cast<int>(edit));
        package.parse(file);
        expectWhole(what);
        if (edit != Edit::RenameFirstFunction) {
          EXPECT_EQ(analysis.filesWalked(), 1u) << what;
        }
        package.text(file) = before;
        package.parse(file);
        expectWhole(what + " undone");
      }
    }
    // Nothing changed: nothing walked.
    expectWhole("again");
    EXPECT_EQ(analysis.filesWalked(), 0u);
    // A file gone: the package is another.
    if (package.size() > 1) {
      package.remove(0);
      expectWhole("without its first file");
    }
  }
}

}  // namespace
}  // namespace varnel::package
