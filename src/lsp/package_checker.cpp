/*
 * Gathers the files that make up a folder's packages, runs the lock checks on them and turns the
 * results into diagnostics and fixes for the open documents. check() and fixesOf() both build the
 * member list with membersOf() and compare its fingerprint with the findings kept: check() renews
 * what is out of date, while fixesOf() gives up. Parses, findings and analyses outlive a call in
 * maps keyed by URI or folder, which opened() and closed() prune as documents come and go.
 * fixesOf() therefore needs an earlier check() of the same texts.
 */
#include "lsp/package_checker.h"

#include <algorithm>

#include "lsp/file_uris.h"
#include "lsp/package_diagnostics.h"
#include "package/package_checks.h"

namespace varnel::lsp {

// One file of a folder's context.
struct PackageChecker::Member {
  std::string uri;
  std::string name;  // as findings name it
  // Borrowed: parses_ owns it for an open document and siblings_ hands it out for a file on disk,
  // so a Member is meant for use within one call.
  PackageFileText* file = nullptr;
  bool open = false;
};

namespace {

// The checks number lines as the Go toolchain does (line feeds only, no directives): the
// findings are moved to the editor's lines file by file (PackageFileText::editorLine).
const analyzer::LineNumbering kGoLines = analyzer::LineNumbering::physical();

}  // namespace

std::optional<std::string> PackageChecker::folderOfUri(std::string_view uri) {
  const std::optional<std::string> path = pathOfFileUri(uri);
  // A path without a folder part is treated like a URI that is not a file's: the document is then
  // checked alone.
  if (!path || folderOf(*path).empty()) return std::nullopt;
  return std::string(folderOf(*path));
}

void PackageChecker::opened(std::string_view uri) {
  // parseOf() recognises an unchanged document by its address and edit count. A reopened document
  // could match both by chance, so the old entry must go.
  parses_.erase(std::string(uri));
  if (const auto folder = folderOfUri(uri)) {
    openByFolder_[*folder].insert(std::string(uri));
    // The folder is in use again and must not be evicted as a closed one. Its kept findings stay
    // and can be reused.
    std::erase(closedFolders_, *folder);
  }
}

void PackageChecker::keepClosedFolder(const std::string& folder) {
  closedFolders_.push_back(folder);
  // Leaving a fifth folder evicts the one left longest ago. The front element names that folder
  // for all three stores, so it is erased after them.
  if (closedFolders_.size() <= kKeptClosedFolders) return;
  siblings_.forget(closedFolders_.front());
  findings_.erase(closedFolders_.front());
  forgetAnalyses(closedFolders_.front(), {});
  closedFolders_.erase(closedFolders_.begin());
}

void PackageChecker::forgetAnalyses(std::string_view folder,
                                    std::span<const std::string_view> clausesKept) {
  // The '\0' ends the folder's name within the key, so forgetting "/a" leaves the entries of "/ab"
  // alone. Keys with the same prefix are adjacent in the sorted map, which lets the walk stop at
  // the first key without it.
  std::string prefix(folder);
  prefix += '\0';
  for (auto at = analyses_.lower_bound(prefix);
       at != analyses_.end() && at->first.starts_with(prefix);) {
    const std::string_view clause = std::string_view(at->first).substr(prefix.size());
    if (std::find(clausesKept.begin(), clausesKept.end(), clause) == clausesKept.end()) {
      at = analyses_.erase(at);
    } else {
      ++at;
    }
  }
}

void PackageChecker::closed(std::string_view uri) {
  parses_.erase(std::string(uri));
  alone_.erase(std::string(uri));
  const auto folder = folderOfUri(uri);
  if (!folder) {
    forgetAnalyses(uri, {});  // a document of its own
    return;
  }
  const auto open = openByFolder_.find(*folder);
  // A close without a matching open finds no set here and changes nothing of the folder.
  if (open == openByFolder_.end()) return;
  open->second.erase(std::string(uri));
  if (!open->second.empty()) {
    // Its file on disk is a sibling again.
    if (const auto path = pathOfFileUri(uri)) siblings_.changed(*path, FileChange::Changed);
    return;
  }
  openByFolder_.erase(open);
  // The editor's text no longer stands in for the file, so siblings_ is told of a change even
  // though the folder itself is now merely kept.
  if (const auto path = pathOfFileUri(uri)) siblings_.changed(*path, FileChange::Changed);
  keepClosedFolder(*folder);
}

std::optional<std::string> PackageChecker::fileChanged(std::string_view uri, FileChange change) {
  const std::optional<std::string> path = pathOfFileUri(uri);
  if (!path) return std::nullopt;
  const std::string folder(folderOf(*path));
  // This also turns away a path without a folder part, since opened() never files a document under
  // an empty folder.
  if (!openByFolder_.contains(folder)) return std::nullopt;
  siblings_.changed(*path, change);
  return folder;
}

std::vector<std::string> PackageChecker::openIn(const std::string& folder) const {
  const auto open = openByFolder_.find(folder);
  if (open == openByFolder_.end()) return {};
  return {open->second.begin(), open->second.end()};
}

PackageFileText& PackageChecker::parseOf(const std::string& uri, const Document& document) {
  OpenParse& parse = parses_[uri];
  // packageName is left alone when the file is parsed anew: checkMembers() needs the clause of the
  // last check to find the package the document has left.
  if (!parse.file || parse.document != &document || parse.edits != document.edits()) {
    parse.document = &document;
    parse.edits = document.edits();
    parse.file = std::make_unique<PackageFileText>(document.text(), document.lineStarts(),
                                                   PackageFileText::Viewing::OpenDocument);
  }
  return *parse.file;
}

std::vector<PackageChecker::Member> PackageChecker::membersOf(std::string_view uri,
                                                            const OpenDocuments& documents,
                                                            Freshness freshness, const Log& log) {
  std::vector<Member> members;
  const auto addOpen = [&](const std::string& openUri) {
    const auto document = documents.find(openUri);
    if (document == documents.end()) return;
    // A document that is not a file has no path, so its name is cut from the URI itself.
    const std::optional<std::string> path = pathOfFileUri(openUri);
    members.push_back({openUri, std::string(nameOf(path ? std::string_view(*path) : openUri)),
                       &parseOf(openUri, document->second), true});
  };
  const std::optional<std::string> folder = folderOfUri(uri);
  if (!folder) {
    addOpen(std::string(uri));
    return members;
  }
  const std::vector<std::string> open = openIn(*folder);
  std::set<std::string, std::less<>> openNames;
  for (const std::string& openUri : open) {
    // Another open document of the folder belongs to the context as its file would.
    const std::string name(nameOf(*pathOfFileUri(openUri)));
    const bool goFile = name.ends_with(".go") && !name.starts_with('.') && !name.starts_with('_');
    // The document asked about is taken whatever its name: an open "_draft.go" is checked when it
    // is the one edited, but does not join the context of another file.
    if (openUri != uri && !goFile) continue;
    openNames.insert(name);
    addOpen(openUri);
  }
  const auto isOpen = [&](std::string_view name) { return openNames.contains(name); };
  for (SiblingFiles::Sibling& sibling :
       siblings_.filesOf(*folder, freshness, kMaxSiblingBytes, isOpen, log)) {
    members.push_back({fileUriOf(sibling.path), std::move(sibling.name), sibling.file, false});
  }
  return members;
}

PackageChecker::FolderFindings& PackageChecker::keptOf(std::string_view uri) {
  // Indexing creates an empty entry on first use. Its empty fingerprint differs from that of any
  // member list with files in it, so the folder counts as never checked. The reference stays good
  // while other entries are added, since std::map keeps its nodes in place.
  if (const std::optional<std::string> folder = folderOfUri(uri)) return findings_[*folder];
  return alone_[std::string(uri)];
}

std::map<std::string, DocumentFindings, std::less<>> PackageChecker::check(
    std::string_view uri, CheckedPackages packages, const OpenDocuments& documents,
    Freshness freshness, PositionEncoding encoding, const Log& log) {
  std::vector<Member> members = membersOf(uri, documents, freshness, log);
  // A document in no folder keeps its package's analysis under its URI.
  const std::optional<std::string> folder = folderOfUri(uri);
  return checkMembers(members, folder ? std::string_view(*folder) : uri, uri, packages, encoding,
                      keptOf(uri));
}

std::vector<PackageChecker::Fingerprint> PackageChecker::fingerprintOf(
    const std::vector<Member>& members) {
  // Sorting by name makes the result independent of the members' order: opening a.go moves it
  // ahead of the disk files, yet with the same text the fingerprint stays equal. If two members
  // share a name the first one counts, as in the other byName maps.
  std::map<std::string_view, const Member*> byName;
  for (const Member& member : members) byName.try_emplace(member.name, &member);
  std::vector<Fingerprint> fingerprint;
  for (const auto& [name, member] : byName)
    fingerprint.push_back({member->name, member->file->text().size(), member->file->textHash()});
  return fingerprint;
}

ShownFinding PackageChecker::shownFinding(const package::Finding& finding,
                                          const std::vector<std::string>& names,
                                          const std::map<std::string_view, const Member*>& byName) {
  // finding.file indexes `names`, the package's own list, not the folder's members. at() throws if
  // a name is missing, so `names` and `byName` must come from the same set of files.
  const Member& member = *byName.at(names[finding.file]);
  ShownFinding shown{finding.kind, member.file->editorLine(finding.line), finding.message, {}};
  for (const package::RelatedSite& site : finding.related) {
    const Member& at = *byName.at(names[site.file]);
    shown.related.push_back({at.uri, at.name, at.file->editorLine(site.line), site.message});
  }
  return shown;
}

std::map<std::string, DocumentFindings, std::less<>> PackageChecker::checkMembers(
    std::vector<Member>& members, std::string_view folder, std::string_view edited,
    CheckedPackages packages, PositionEncoding encoding, FolderFindings& kept) {
  std::map<std::string_view, const Member*> byName;
  for (const Member& member : members) byName.try_emplace(member.name, &member);
  std::vector<Fingerprint> fingerprint = fingerprintOf(members);
  // One changed file discards the findings of every package in the folder, since a new package
  // clause can move a file from one package to another. The analyses are stored apart and survive
  // this.
  if (fingerprint != kept.fingerprint) {
    kept = FolderFindings{};
    kept.fingerprint = std::move(fingerprint);
  }

  const OpenParse* editedParse = nullptr;
  if (const auto parse = parses_.find(edited); parse != parses_.end()) editedParse = &parse->second;
  const auto editedMember = std::find_if(members.begin(), members.end(),
                                         [&](const Member& m) { return m.uri == edited; });
  const std::string_view editedName =
      editedMember == members.end() ? std::string_view() : std::string_view(editedMember->name);
  // Whether the package of the files `names` is one to check or show.
  const auto asked = [&](const std::vector<std::string_view>& names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
      const Member* member = byName.at(name);
      // A package without an open file is never asked for, as its findings would have no document
      // to be shown on.
      if (!member->open) return false;
      // If the edited document goes from package a to package b, its name picks b here. The clause
      // remembered from the last check picks a below, provided another open file is still in it,
      // so the findings there are renewed as well.
      if (packages == CheckedPackages::EveryOpen || name == editedName) return true;
      // The package the edited document was in before its package clause changed.
      return editedParse != nullptr && !editedParse->packageName.empty() &&
             member->file->packageName() == editedParse->packageName;
    });
  };
  const bool allKept = std::all_of(members.begin(), members.end(), [&](const Member& member) {
    // Disk files are not required to be in `checked`: packages made of them alone are never
    // checked, so demanding them would force a new run each time.
    return !member.open || kept.checked.contains(member.name);
  });

  if (!allKept) {
    const bool mayLock = std::any_of(members.begin(), members.end(),
                                     [](const Member& member) { return member.file->mayLock(); });
    if (!mayLock) {
      // No file names a lock method: no finding in any package of the folder, and no parse.
      CheckedPackage none;
      // Listing all members in one package without findings lets the code below treat this case
      // like any other and still give each open document its entry.
      for (const Member& member : members) {
        none.names.push_back(member.name);
        kept.checked.insert(member.name);
      }
      kept.packages = {std::move(none)};
    } else {
      checkPackages(members, folder, asked, kept);
    }
  }

  // The findings of the open members of the packages asked for.
  std::map<std::string, DocumentFindings, std::less<>> found;
  for (const CheckedPackage& checked : kept.packages) {
    const std::vector<std::string_view> names(checked.names.begin(), checked.names.end());
    if (!asked(names)) continue;
    for (std::string_view name : names) {
      // Creates the entry even when there are no findings, so the caller receives an empty
      // diagnostics array for the document instead of no word about it.
      if (byName.at(name)->open) found[byName.at(name)->uri];
    }
    for (const package::Finding& finding : checked.findings) {
      const Member& member = *byName.at(checked.names[finding.file]);
      // A finding located in a disk file is left out, though one in an open document may still
      // name disk files as its related sites.
      if (!member.open) continue;
      found[member.uri].findings.push_back(shownFinding(finding, checked.names, byName));
    }
  }

  std::map<std::string_view, const Member*> byUri;
  for (const Member& member : members) byUri.try_emplace(member.uri, &member);
  const auto linesOf = [&](const std::string& uri) { return byUri.at(uri)->file->lines(); };
  for (auto& [uri, shown] : found) {
    const Member& member = *byUri.at(uri);
    const LinedText lines = member.file->lines();
    for (const ShownFinding& finding : shown.findings)
      shown.diagnostics.push_back(findingDiagnostic(finding, lines, encoding, linesOf));
    // This has to follow the last use of asked(), which compares against the clause of the
    // previous check until it is overwritten here.
    if (const auto parse = parses_.find(uri); parse != parses_.end())
      parse->second.packageName = std::string(member.file->packageName());
  }
  return found;
}

std::optional<std::vector<FixableFinding>> PackageChecker::fixesOf(
    std::string_view uri, const std::function<bool(const ShownFinding&)>& wanted,
    const OpenDocuments& documents, PositionEncoding encoding, const Log& log) {
  // The texts are taken as they are known now, without asking the disk: what the last check
  // saw, unless a watcher's news or an edit came since.
  const std::vector<Member> members = membersOf(uri, documents, Freshness::AsNotified, log);
  const auto self =
      std::find_if(members.begin(), members.end(), [&](const Member& m) { return m.uri == uri; });
  const FolderFindings& kept = keptOf(uri);
  // No value means there is no check of these texts to go by. An empty list, in contrast, means
  // the check stands but no wanted finding has a usable fix.
  if (self == members.end() || fingerprintOf(members) != kept.fingerprint ||
      !kept.checked.contains(self->name))
    return std::nullopt;

  std::map<std::string_view, const Member*> byName;
  std::map<std::string_view, const Member*> byUri;
  for (const Member& member : members) {
    byName.try_emplace(member.name, &member);
    byUri.try_emplace(member.uri, &member);
  }
  const auto linesOf = [&](const std::string& at) { return byUri.at(at)->file->lines(); };
  const size_t textSize = self->file->text().size();
  // A fix whose edits do not fit the text would be a defect of the library: it is not offered.
  const auto fits = [&](const fixes::Fix& fix) {
    return std::all_of(fix.edits.begin(), fix.edits.end(), [&](const fixes::TextEdit& edit) {
      return edit.start <= edit.end && edit.end <= textSize;
    });
  };
  std::vector<FixableFinding> found;
  for (const CheckedPackage& checked : kept.packages) {
    const auto at = std::find(checked.names.begin(), checked.names.end(), self->name);
    if (at == checked.names.end()) continue;
    // Findings refer to their file by its position in checked.names, so the name is turned into
    // that number once and compared below.
    const auto file = static_cast<uint32_t>(at - checked.names.begin());
    std::vector<package::PackageFile> files;  // the package as it was checked, once needed
    for (const package::Finding& finding : checked.findings) {
      if (finding.file != file) continue;
      ShownFinding shown = shownFinding(finding, checked.names, byName);
      if (!wanted(shown)) continue;
      // Trees are fetched only once a wanted finding turns up. The order must follow
      // checked.names, because finding.file and the related sites are positions in it.
      if (files.empty()) {
        for (const std::string& name : checked.names) {
          PackageFileText& text = *byName.at(name)->file;
          files.push_back({name, &text.tree(buffers_), &text.lineTable()});
        }
      }
      std::vector<fixes::Fix> fixes = fixes::fixesFor(finding, files);
      std::erase_if(fixes, [&](const fixes::Fix& fix) { return !fits(fix); });
      if (fixes.empty()) continue;
      // Made before `shown` is moved into the result on the next line.
      Json diagnostic = findingDiagnostic(shown, self->file->lines(), encoding, linesOf);
      found.push_back({std::move(shown), std::move(diagnostic), std::move(fixes)});
    }
  }
  buffers_.releaseStorageOver(kKeptWorkspaceBytes);
  return found;
}

void PackageChecker::checkPackages(
    std::vector<Member>& members, std::string_view folder,
    const std::function<bool(const std::vector<std::string_view>& names)>& asked,
    FolderFindings& kept) {
  // The packages of the folder by package clause, in the order their first files come; a file
  // without a clause that parses is a package of its own.
  std::vector<std::vector<size_t>> byClause;
  std::vector<std::string_view> clauses;
  for (size_t i = 0; i < members.size(); ++i) {
    members[i].file->tree(buffers_);
    const std::string_view name = members[i].file->packageName();
    const auto same = std::find(clauses.begin(), clauses.end(), name);
    // Members with the clauses main, util, main give the groups {0, 2} and {1}. An empty name
    // always starts a new group, so two files without a clause are never checked together.
    if (name.empty() || same == clauses.end()) {
      clauses.push_back(name);
      byClause.push_back({i});
    } else {
      byClause[static_cast<size_t>(same - clauses.begin())].push_back(i);
    }
  }
  buffers_.releaseStorageOver(kKeptWorkspaceBytes);
  // The analyses of packages the folder no longer has (a package clause being typed) go.
  forgetAnalyses(folder, clauses);

  std::vector<package::PackageFile> files;
  std::vector<uint64_t> hashes;
  std::vector<std::string_view> names;
  for (const std::vector<size_t>& package : byClause) {
    names.clear();
    for (size_t i : package) names.push_back(members[i].name);
    // A package skipped here keeps its analysis for later, because its clause was among those
    // passed to forgetAnalyses().
    if (!asked(names)) continue;
    files.clear();
    hashes.clear();
    CheckedPackage checked;
    for (size_t i : package) {
      PackageFileText& file = *members[i].file;
      // files, hashes and checked.names are filled in step, so one index means the same file in
      // all three.
      files.push_back({members[i].name, &file.tree(buffers_), &file.lineTable()});
      hashes.push_back(file.textHash());
      checked.names.push_back(members[i].name);
    }
    // The analysis that checked this package before walks again only the files that changed.
    std::string key(folder);
    // The layout must match the prefix that forgetAnalyses() builds. For a document in no folder,
    // `folder` is its URI, which is also what closed() passes to drop the entry.
    key += '\0';
    key += members[package.front()].file->packageName();
    auto analysis = analyses_.find(key);
    if (analysis == analyses_.end())
      analysis = analyses_.emplace(std::move(key), package::PackageAnalysis(kGoLines)).first;
    checked.findings =
        analysis->second.check(files, flow_, package::FindingKinds::all(), hashes);
    // What was kept of these files' packages is replaced.
    const std::set<std::string_view> now(checked.names.begin(), checked.names.end());
    // Needed even when no text changed: if package a was checked first and EveryOpen then asks for
    // a and b, a runs again and would otherwise be listed, and its findings shown, twice.
    std::erase_if(kept.packages, [&](const CheckedPackage& old) {
      return std::any_of(old.names.begin(), old.names.end(),
                         [&](const std::string& name) { return now.contains(name); });
    });
    // The names are copied before `checked` is moved away on the next line.
    kept.checked.insert(checked.names.begin(), checked.names.end());
    kept.packages.push_back(std::move(checked));
  }
  flow_.releaseStorageOver(kKeptWorkspaceBytes);
}

}  // namespace varnel::lsp
