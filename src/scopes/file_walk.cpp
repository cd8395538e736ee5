#include "scopes/file_walk.h"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>

#include "platform/platform.h"

namespace varnel::scopes {
namespace fs = std::filesystem;
namespace {

// Names as UTF-8 bytes on every platform (Windows keeps them in UTF-16).
std::string utf8Name(const fs::path& path) {
  const std::u8string name = path.u8string();
  return {name.begin(), name.end()};
}

struct Folder {
  fs::path path;
  std::string displayPath;
};

// One PATH's folder walked: its .go files into `files.tasks`, the links to folders it skipped
// counted.
class FolderWalk {
 public:
  FolderWalk(const WalkRules& rules, size_t root, const std::string& rootDisplay,
             const std::function<bool()>& stopRequested, SourceFiles& files)
      : rules_(rules),
        root_(root),
        // The part of a display path after the root's: past the '/' that joinDisplay adds.
        relativeStart_(rootDisplay.empty() || rootDisplay.ends_with('/') ? rootDisplay.size()
                                                                         : rootDisplay.size() + 1),
        stopRequested_(stopRequested),
        files_(files) {}

  void walk(const Folder& root) {
    // An explicit stack, not recursion: a deep tree cannot exhaust the thread's stack. Each
    // folder's subfolders are pushed in reverse byte order of their names, so they are walked
    // in that order: which of two links to one folder is walked does not depend on the order
    // the system lists them in.
    std::vector<Folder> pending{root};
    while (!pending.empty()) {
      if (stopRequested_ && stopRequested_()) return;
      const Folder folder = std::move(pending.back());
      pending.pop_back();
      if (rules_.links == FolderLinks::followed && !firstVisit(folder.path)) continue;
      std::vector<Folder> subfolders;
      list(folder, subfolders);
      std::sort(subfolders.begin(), subfolders.end(),
                [](const Folder& a, const Folder& b) { return a.displayPath > b.displayPath; });
      for (Folder& subfolder : subfolders) pending.push_back(std::move(subfolder));
    }
  }

 private:
  // False when the folder was walked before (or cannot be told apart): a link led back to it.
  bool firstVisit(const fs::path& folder) {
    const std::optional<platform::FileIdentity> identity = platform::fileIdentity(folder);
    return identity && visited_.insert(*identity).second;
  }

  void list(const Folder& folder, std::vector<Folder>& subfolders) {
    std::error_code ec;
    fs::directory_iterator entries(folder.path, ec);
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
      const fs::directory_entry& entry = *entries;
      const std::string name = utf8Name(entry.path().filename());
      // The target's type; a dangling link counts as a file, whose reading then reports it.
      std::error_code typeError;
      const bool isFolder = entry.is_directory(typeError);
      const EntryKind kind = isFolder ? EntryKind::folder : EntryKind::file;
      if (rules_.skip == SkipRules::goCommand && skippedByGoCommand(name, kind)) continue;
      const std::string displayPath = joinDisplay(folder.displayPath, name);
      if (isFolder) {
        if (rules_.links == FolderLinks::skipped && platform::isLink(entry)) {
          ++files_.folderLinksSkipped;  // the walk stays inside the tree and cannot loop
        } else {
          subfolders.push_back({entry.path(), displayPath});
        }
      } else if (name.ends_with(".go")) {
        files_.tasks.push_back({displayPath, entry.path().native(), {}, root_, relativeStart_});
      }
    }
    if (ec) {
      const std::string shown = folder.displayPath.empty() ? "." : folder.displayPath;
      files_.tasks.push_back({shown, folder.path.native(), ec.message(), root_, 0});
    }
  }

  const WalkRules& rules_;
  const size_t root_;
  const size_t relativeStart_;
  const std::function<bool()>& stopRequested_;
  SourceFiles& files_;
  std::set<platform::FileIdentity> visited_;
};

}  // namespace

bool skippedByGoCommand(std::string_view name, EntryKind kind) {
  if (name.starts_with('.') || name.starts_with('_')) return true;
  return kind == EntryKind::folder && (name == "testdata" || name == "vendor");
}

std::string displayRoot(std::string_view given, char nativeSeparator) {
  std::string shown(given);
  std::replace(shown.begin(), shown.end(), nativeSeparator, '/');
  return shown;
}

std::string joinDisplay(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty() && !joined.ends_with('/')) joined.push_back('/');
  joined.append(name);
  return joined;
}

SourceFiles findSourceFiles(std::span<const std::string> paths, const WalkRules& rules,
                            const std::function<bool()>& stopRequested) {
  SourceFiles files;
  if (paths.empty()) {
    files.roots.emplace_back(".");
    FolderWalk(rules, 0, "", stopRequested, files).walk({fs::path("."), ""});
  }
  for (const std::string& given : paths) {
    const fs::path path(given);
    const std::string shown = displayRoot(given, static_cast<char>(fs::path::preferred_separator));
    const size_t root = files.roots.size();
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);  // a PATH that is a link is followed
    if (!ec && fs::is_directory(status)) {
      files.roots.push_back(path);
      FolderWalk(rules, root, shown, stopRequested, files).walk({path, shown});
      continue;
    }
    // A file (or what could not be looked at): named relative to its folder.
    files.roots.push_back(path.has_parent_path() ? path.parent_path() : fs::path("."));
    const size_t slash = shown.rfind('/');
    const size_t relativeStart = slash == std::string::npos ? 0 : slash + 1;
    files.tasks.push_back({shown, path.native(), ec ? ec.message() : "", root, relativeStart});
  }
  // Stable: of two PATHs that reach one file, the first names it (its root is the first's).
  std::stable_sort(
      files.tasks.begin(), files.tasks.end(),
      [](const FileTask& a, const FileTask& b) { return a.displayPath < b.displayPath; });
  const auto sameName = [](const FileTask& a, const FileTask& b) {
    return a.displayPath == b.displayPath;
  };
  files.tasks.erase(std::unique(files.tasks.begin(), files.tasks.end(), sameName),
                    files.tasks.end());
  return files;
}

}  // namespace varnel::scopes
