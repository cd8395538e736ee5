// The lock checks across a package (src/package) for the open documents: a document's package
// is the open documents of its folder and the folder's other .go files read from disk (an open
// document wins over its file), split by package clause; a document whose URI is not a file
// URI is a package of its own. The files' texts and trees are kept, so an edit parses only
// the edited document again before the package is checked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/held_regions.h"
#include "fixes/fixes.h"
#include "lsp/document.h"
#include "lsp/json_rpc.h"
#include "lsp/package_file.h"
#include "lsp/positions.h"
#include "lsp/sibling_files.h"
#include "package/findings.h"
#include "package/package_checks.h"

namespace varnel::lsp {

// The largest sibling read from disk: the largest document the server holds.
inline constexpr uint64_t kMaxSiblingBytes = kMaxDocumentBytes;

// How many folders without an open document keep their files and findings, the most recently
// left first: an editor going from file to file of a few packages reads and checks each once.
inline constexpr size_t kKeptClosedFolders = 4;

// Another site a finding names, in the file it is in.
struct ShownSite {
  std::string uri;
  std::string name;  // the file's name, as the messages name it
  uint64_t line = 0;  // 0-based, in the editor's lines
  std::string message;
};

// A finding on an open document, in the editor's lines.
struct ShownFinding {
  package::FindingKind kind = package::FindingKind::DoubleLock;
  uint64_t line = 0;  // 0-based
  std::string message;
  std::vector<ShownSite> related;
};

// What a check found for one open document: its findings and their diagnostics.
struct DocumentFindings {
  std::vector<ShownFinding> findings;
  Json diagnostics = Json::array();
};

// A finding of an open document and the ways to fix it (src/fixes), whose edits are byte
// offsets in the document's text as it was checked.
struct FixableFinding {
  ShownFinding finding;
  Json diagnostic;  // as published
  std::vector<fixes::Fix> fixes;
};

// Which packages of a folder a check covers: the edited document's (and the one it belonged to
// before, if its package clause changed), or every one that has an open document.
enum class CheckedPackages { OfTheDocument, EveryOpen };

class PackageChecker {
 public:
  using OpenDocuments = std::map<std::string, Document, std::less<>>;
  using Log = std::function<void(const std::string& line)>;

  // The document at `uri` was opened (again) or closed: its kept parse is dropped.
  void opened(std::string_view uri);
  void closed(std::string_view uri);
  // A watcher's news about the file at `uri`; the folder's path when something is kept of it.
  std::optional<std::string> fileChanged(std::string_view uri, FileChange change);

  // The folder that holds the document at `uri`, when it is a file URI.
  static std::optional<std::string> folderOfUri(std::string_view uri);
  // The open documents of `folder`, by URI.
  std::vector<std::string> openIn(const std::string& folder) const;

  // Checks the packages of the folder of the open document `uri` (or of `folder`, with no
  // document edited) and returns the findings of every open document of the checked
  // packages. Must run on a stack of syntax::kParseStackBytes.
  std::map<std::string, DocumentFindings, std::less<>> check(
      std::string_view uri, CheckedPackages packages, const OpenDocuments& documents,
      Freshness freshness, PositionEncoding encoding, const Log& log);

  // The findings of the open document `uri` that have fixes and that `wanted` picks, from the
  // last check of its package; nothing when that check is not of the texts the folder's files
  // have now (the document was edited since, or its package never checked): the fixes' edits
  // are then of another text. Must run on a stack of syntax::kParseStackBytes.
  std::optional<std::vector<FixableFinding>> fixesOf(
      std::string_view uri, const std::function<bool(const ShownFinding&)>& wanted,
      const OpenDocuments& documents, PositionEncoding encoding, const Log& log);

 private:
  // The parse of an open document, kept while it does not change.
  struct OpenParse {
    const Document* document = nullptr;
    uint64_t edits = 0;
    std::unique_ptr<PackageFileText> file;
    std::string packageName;  // its package when last checked
  };
  struct Member;
  // What a file was when its package was checked: its name, size and text hash.
  struct Fingerprint {
    std::string name;
    uint64_t size = 0;
    uint64_t hash = 0;
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
  };
  // The findings of one package, its files named by name.
  struct CheckedPackage {
    std::vector<std::string> names;
    std::vector<package::Finding> findings;
  };
  // The findings of a folder's packages while its files stay as they were: opening, closing or
  // saving a file whose text is its file's on disk changes nothing, and checks nothing again.
  struct FolderFindings {
    std::vector<Fingerprint> fingerprint;  // by name
    std::vector<CheckedPackage> packages;
    std::set<std::string, std::less<>> checked;  // the names of the packages' files
  };

  PackageFileText& parseOf(const std::string& uri, const Document& document);
  // The files of the package context of the open document `uri`: the open documents of its
  // folder, then the folder's other files on disk; the document alone when it is not in one.
  std::vector<Member> membersOf(std::string_view uri, const OpenDocuments& documents,
                                Freshness freshness, const Log& log);
  // What is kept of the checks of the folder of `uri`, or of the document `uri` alone.
  FolderFindings& keptOf(std::string_view uri);
  static std::vector<Fingerprint> fingerprintOf(const std::vector<Member>& members);
  // `finding` of the package of the files `names`, in the editor's lines of its files.
  static ShownFinding shownFinding(const package::Finding& finding,
                                   const std::vector<std::string>& names,
                                   const std::map<std::string_view, const Member*>& byName);
  // The packages of `members` that `packages` asks for, checked, unless `kept` holds them as
  // they are; then the findings of the open members of the packages asked for.
  std::map<std::string, DocumentFindings, std::less<>> checkMembers(
      std::vector<Member>& members, std::string_view folder, std::string_view edited,
      CheckedPackages packages, PositionEncoding encoding, FolderFindings& kept);
  // Checks the packages of `members` whose files `asked` takes, into `kept`.
  void checkPackages(std::vector<Member>& members, std::string_view folder,
                     const std::function<bool(const std::vector<std::string_view>& names)>& asked,
                     FolderFindings& kept);
  void keepClosedFolder(const std::string& folder);
  // Drops the analyses of the packages of `folder` (or of the document `folder` names when it
  // is not a file's) but those of `clausesKept`.
  void forgetAnalyses(std::string_view folder, std::span<const std::string_view> clausesKept);

  SiblingFiles siblings_;
  std::map<std::string, FolderFindings, std::less<>> findings_;  // by folder
  // The findings of each open document that is in no folder (an untitled one), by URI.
  std::map<std::string, FolderFindings, std::less<>> alone_;
  // What each package's last check learned of its files, by folder, '\0', package clause: an
  // edit walks only the files that changed.
  std::map<std::string, package::PackageAnalysis, std::less<>> analyses_;
  std::vector<std::string> closedFolders_;  // kept without an open document, oldest first
  std::map<std::string, OpenParse, std::less<>> parses_;              // by URI
  std::map<std::string, std::set<std::string>, std::less<>> openByFolder_;  // URIs by folder
  syntax::ParseBuffers buffers_;
  analyzer::FlowWorkspace flow_;
};

}  // namespace varnel::lsp
