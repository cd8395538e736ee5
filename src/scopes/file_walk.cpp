#include "scopes/file_walk.h"

#include <algorithm>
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

void walkFolder(const Folder& root, SkipRules skip, std::vector<FileTask>& tasks) {
  // An explicit stack, not recursion: a deep tree cannot exhaust the thread's stack.
  std::vector<Folder> pending{root};
  while (!pending.empty()) {
    const Folder folder = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator entries(folder.path, ec);
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec)) {
      const fs::directory_entry& entry = *entries;
      const std::string name = utf8Name(entry.path().filename());
      // The target's type; a dangling link counts as a file, whose reading then reports it.
      std::error_code typeError;
      const bool isFolder = entry.is_directory(typeError);
      const EntryKind kind = isFolder ? EntryKind::folder : EntryKind::file;
      if (skip == SkipRules::goCommand && skippedByGoCommand(name, kind)) continue;
      if (isFolder) {
        // A link to a folder is not followed: the walk stays inside the tree and cannot loop.
        if (!platform::isLink(entry))
          pending.push_back({entry.path(), joinDisplay(folder.displayPath, name)});
      } else if (name.ends_with(".go")) {
        tasks.push_back({joinDisplay(folder.displayPath, name), entry.path().native(), {}});
      }
    }
    if (ec) {
      const std::string shown = folder.displayPath.empty() ? "." : folder.displayPath;
      tasks.push_back({shown, folder.path.native(), ec.message()});
    }
  }
}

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

std::vector<FileTask> findSourceFiles(std::span<const std::string> paths, SkipRules skip) {
  std::vector<FileTask> tasks;
  if (paths.empty()) {
    walkFolder({fs::path("."), ""}, skip, tasks);
  }
  for (const std::string& given : paths) {
    const fs::path path(given);
    const std::string shown = displayRoot(given, static_cast<char>(fs::path::preferred_separator));
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);  // a PATH that is a link is followed
    if (ec) {
      tasks.push_back({shown, path.native(), ec.message()});
    } else if (fs::is_directory(status)) {
      walkFolder({path, shown}, skip, tasks);
    } else {
      tasks.push_back({shown, path.native(), {}});
    }
  }
  std::sort(tasks.begin(), tasks.end(),
            [](const FileTask& a, const FileTask& b) { return a.displayPath < b.displayPath; });
  const auto sameName = [](const FileTask& a, const FileTask& b) {
    return a.displayPath == b.displayPath;
  };
  tasks.erase(std::unique(tasks.begin(), tasks.end(), sameName), tasks.end());
  return tasks;
}

}  // namespace varnel::scopes
