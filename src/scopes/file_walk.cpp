#include "scopes/file_walk.h"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>

#include "platform/platform.h"
#include "scopes/task_list.h"

namespace varnel::scopes {
namespace fs = std::filesystem;
namespace {

using NativePath = fs::path::string_type;

// A name as UTF-8 bytes: POSIX names are bytes already, Windows keeps them in UTF-16 (each
// platform uses one of the two).
[[maybe_unused]] std::string utf8Of(const std::string& name) {
  return name;
}
[[maybe_unused]] std::string utf8Of(const std::wstring& name) {
  const std::u8string utf8 = fs::path(name).u8string();
  return {utf8.begin(), utf8.end()};
}

// The last name of a listed entry's path, as UTF-8 bytes on every platform. Taken from the
// system's string directly: a walk lists thousands of entries, and taking a std::filesystem
// path apart into its components costs more than listing the folder.
std::string utf8Name(const NativePath& path) {
  const NativePath separators{static_cast<NativePath::value_type>(fs::path::preferred_separator),
                              static_cast<NativePath::value_type>('/')};
  const size_t cut = path.find_last_of(separators);
  return utf8Of(cut == NativePath::npos ? path : path.substr(cut + 1));
}

// An entry of a folder, to be walked in order.
struct Entry {
  NativePath path;
  std::string displayPath;
  EntryKind kind = EntryKind::File;
};

// The order of the display paths, byte-wise, in which a folder's files are listed: all of a
// folder's entries share its display path, and everything below a subfolder `d` continues
// with "d/", so ordering each folder's entries as if subfolders ended in '/' and walking them
// depth first gives every path of the tree in byte order.
bool walkedBefore(const Entry& a, const Entry& b) {
  const std::string_view x = a.displayPath, y = b.displayPath;
  const size_t common = std::min(x.size(), y.size());
  const int order = x.substr(0, common).compare(y.substr(0, common));
  if (order != 0) return order < 0;
  // One is a prefix of the other: compare what follows it, a folder's '/' included.
  const auto after = [&](const Entry& e, std::string_view path) -> int {
    if (path.size() > common) return static_cast<unsigned char>(path[common]);
    return e.kind == EntryKind::Folder ? '/' : -1;  // -1: ends here
  };
  return after(a, x) < after(b, y);
}

// One starting folder walked depth first, its entries in order: its .go files handed to
// `take` in byte order of display path, the links to folders it skipped counted.
class FolderWalk {
 public:
  FolderWalk(const WalkRules& rules, size_t root, const std::string& rootDisplay,
             const std::function<bool()>& stopRequested,
             const std::function<void(FileTask&&)>& take)
      : rules_(rules),
        root_(root),
        // The part of a display path after the root's: past the '/' that joinDisplay adds.
        relativeStart_(rootDisplay.empty() || rootDisplay.ends_with('/') ? rootDisplay.size()
                                                                         : rootDisplay.size() + 1),
        stopRequested_(stopRequested),
        take_(take) {}

  void walk(const fs::path& folder, const std::string& displayPath) {
    // An explicit stack of the folders being walked, not recursion: a deep tree cannot exhaust
    // the thread's stack.
    std::vector<Listing> open;
    if (!visit(folder, displayPath, open)) return;
    while (!open.empty()) {
      Listing& listing = open.back();
      if (listing.next == listing.entries.size()) {
        open.pop_back();
        continue;
      }
      Entry entry = std::move(listing.entries[listing.next++]);
      // `listing` is not used past this point: visiting a folder adds to `open`.
      if (entry.kind == EntryKind::File) {
        take_({std::move(entry.displayPath), std::move(entry.path), {}, root_, relativeStart_});
      } else if (stopRequested_()) {
        return;
      } else {
        visit(entry.path, entry.displayPath, open);
      }
    }
  }

  size_t folderLinksSkipped() const { return folderLinksSkipped_; }

 private:
  // A folder's entries in the order they are walked, and the next one to walk.
  struct Listing {
    std::vector<Entry> entries;
    size_t next = 0;
  };

  // Lists a folder met for the first time onto `open`; a folder it cannot list is a task with
  // the reason, before whatever could be listed of it. False when it was walked before.
  bool visit(const fs::path& folder, const std::string& displayPath, std::vector<Listing>& open) {
    if (rules_.links == FolderLinks::Followed && !firstVisit(folder)) return false;
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator listed(folder, ec);
    for (; !ec && listed != fs::directory_iterator(); listed.increment(ec)) {
      const fs::directory_entry& entry = *listed;
      const std::string name = utf8Name(entry.path().native());
      // The target's type; a dangling link counts as a file, whose reading then reports it.
      std::error_code typeError;
      const EntryKind kind = entry.is_directory(typeError) ? EntryKind::Folder : EntryKind::File;
      if (rules_.skip == SkipRules::GoCommand && skippedByGoCommand(name, kind)) continue;
      if (kind == EntryKind::Folder && rules_.links == FolderLinks::Skipped &&
          platform::isLink(entry)) {
        ++folderLinksSkipped_;  // the walk stays inside the tree and cannot loop
        continue;
      }
      if (kind == EntryKind::File && !name.ends_with(".go")) continue;
      entries.push_back({entry.path().native(), joinDisplay(displayPath, name), kind});
    }
    if (ec) {
      const std::string shown = displayPath.empty() ? "." : displayPath;
      take_({shown, folder.native(), ec.message(), root_, 0});
    }
    std::sort(entries.begin(), entries.end(), walkedBefore);
    open.push_back({std::move(entries), 0});
    return true;
  }

  // False when the folder was walked before (or cannot be told apart): a link led back to it.
  bool firstVisit(const fs::path& folder) {
    const std::optional<platform::FileIdentity> identity = platform::fileIdentity(folder);
    return identity && visited_.insert(*identity).second;
  }

  const WalkRules& rules_;
  const size_t root_;
  const size_t relativeStart_;
  const std::function<bool()>& stopRequested_;
  const std::function<void(FileTask&&)>& take_;
  std::set<platform::FileIdentity> visited_;
  size_t folderLinksSkipped_ = 0;
};

}  // namespace

bool skippedByGoCommand(std::string_view name, EntryKind kind) {
  if (name.starts_with('.') || name.starts_with('_')) return true;
  return kind == EntryKind::Folder && (name == "testdata" || name == "vendor");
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

std::vector<StartingPoint> startingPoints(std::span<const std::string> paths) {
  if (paths.empty()) return {{fs::path("."), "", true, {}, fs::path(".")}};
  std::vector<StartingPoint> points;
  for (const std::string& given : paths) {
    StartingPoint point;
    point.path = fs::path(given);
    point.displayPath = displayRoot(given, static_cast<char>(fs::path::preferred_separator));
    std::error_code ec;
    const fs::file_status status = fs::status(point.path, ec);  // a link is followed
    point.isFolder = !ec && fs::is_directory(status);
    if (ec) point.error = ec.message();
    if (point.isFolder) {
      point.root = point.path;
    } else {
      point.root = point.path.has_parent_path() ? point.path.parent_path() : fs::path(".");
    }
    points.push_back(std::move(point));
  }
  return points;
}

void findSourceFiles(std::span<const StartingPoint> from, const WalkRules& rules, TaskList& tasks,
                     const std::function<bool()>& stopRequested) {
  const std::function<bool()> stop = [&] {
    return tasks.stopped() || (stopRequested && stopRequested());
  };
  // From one starting point the walk's order is the final one: each file goes out as found.
  // From several, the files are merged and sorted first; of two PATHs that reach one file,
  // the first names it (its root is the first's).
  const bool streamed = from.size() == 1;
  std::vector<FileTask> merged;
  const std::function<void(FileTask &&)> take = [&](FileTask&& task) {
    if (streamed) {
      tasks.add(std::move(task));
    } else {
      merged.push_back(std::move(task));
    }
  };
  size_t folderLinksSkipped = 0;
  for (size_t root = 0; root < from.size() && !stop(); ++root) {
    const StartingPoint& point = from[root];
    if (point.isFolder) {
      FolderWalk walk(rules, root, point.displayPath, stop, take);
      walk.walk(point.path, point.displayPath);
      folderLinksSkipped += walk.folderLinksSkipped();
      continue;
    }
    // A file (or what could not be looked at): named relative to its folder.
    const size_t slash = point.displayPath.rfind('/');
    const size_t relativeStart = slash == std::string::npos ? 0 : slash + 1;
    take({point.displayPath, point.path.native(), point.error, root, relativeStart});
  }
  if (!streamed) {
    std::stable_sort(merged.begin(), merged.end(), [](const FileTask& a, const FileTask& b) {
      return a.displayPath < b.displayPath;
    });
    const auto sameName = [](const FileTask& a, const FileTask& b) {
      return a.displayPath == b.displayPath;
    };
    merged.erase(std::unique(merged.begin(), merged.end(), sameName), merged.end());
    for (FileTask& task : merged) tasks.add(std::move(task));
  }
  tasks.complete(folderLinksSkipped);
}

}  // namespace varnel::scopes
