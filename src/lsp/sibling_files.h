// The other .go files of the folders that open documents are in, read from disk once and kept,
// text and tree, until they change: an edit re-checks a package without reading or parsing its
// other files again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/package_file.h"

namespace varnel::lsp {

// How a folder's files are known to be current: the client's watcher says what changed, or,
// for a client without one, each file's size and modification time are compared with those it
// had when read (at didOpen and didSave).
enum class Freshness { AsNotified, CheckedOnDisk };

// What a watcher says of a file.
enum class FileChange { Created, Changed, Deleted };

class SiblingFiles {
 public:
  struct Sibling {
    std::string path;
    std::string name;  // the file's name in its folder
    PackageFileText* file = nullptr;
  };

  // The files of `folder` that the go command would take (".go" names that do not start with
  // "." or "_"), by name, except those `isOpen` names (an open document wins over its file on
  // disk: its copy read from disk is dropped). Symbolic links are followed as files; a file
  // that cannot be read, or is larger than `maxBytes`, is skipped with one line to `log` (once
  // until it changes).
  std::vector<Sibling> filesOf(const std::string& folder, Freshness freshness, uint64_t maxBytes,
                               const std::function<bool(std::string_view name)>& isOpen,
                               const std::function<void(const std::string& line)>& log);

  // A watcher's news about `path`: read again when next asked for.
  void changed(const std::string& path, FileChange change);

  // Drops what is kept of `folder` (no open document is left in it).
  void forget(const std::string& folder) { folders_.erase(folder); }

 private:
  // What tells a file's contents changed without reading them.
  struct Stamp {
    bool found = false;
    uint64_t size = 0;
    int64_t modified = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  struct Entry {
    Stamp stamp;
    std::unique_ptr<PackageFileText> file;  // nullptr when skipped or not read yet
    std::string error;                      // why it was skipped
    bool stale = true;
  };
  struct Folder {
    bool listed = false;
    std::map<std::string, Entry, std::less<>> entries;  // by name
  };

  static void list(const std::string& folder, Folder& into);
  void load(const std::string& path, Entry& entry, uint64_t maxBytes,
            const std::function<void(const std::string& line)>& log);

  std::map<std::string, Folder, std::less<>> folders_;  // by path
  std::string buffer_;                                  // reused by every read
};

// The folder part of a path ("/a/b/c.go" -> "/a/b") and its name ("c.go").
std::string_view folderOf(std::string_view path);
std::string_view nameOf(std::string_view path);

}  // namespace varnel::lsp
