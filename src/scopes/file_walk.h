// Finds the Go source files below the PATHs of the command line, the way the go command's
// ./... pattern walks a folder, and names each as reached from its PATH.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scopes/options.h"

namespace varnel::scopes {

// One file to analyse, or one PATH or folder that could not be looked at.
struct FileTask {
  std::string displayPath;  // as printed: reached from its PATH, '/' between names
  // As opened, in the system's own form. A plain string: thousands of these are made, sorted
  // and opened, and a std::filesystem::path would keep a list of its components besides.
  std::filesystem::path::string_type path;
  std::string error;  // not empty: why it could not be looked at (nothing to analyse)
  // The folder the file was found in, as an index into SourceFiles::roots, and where in
  // displayPath the part relative to that folder starts.
  size_t root = 0;
  size_t relativeStart = 0;

  std::string_view relativePath() const {
    return std::string_view(displayPath).substr(relativeStart);
  }
};

// True when the go command's ./... pattern leaves out a name met while walking: names starting
// with '.' or '_', and folders named testdata or vendor.
enum class EntryKind { file, folder };
bool skippedByGoCommand(std::string_view name, EntryKind kind);

// The PATH as printed: unchanged, except that the platform's own separator (the backslash on
// Windows) becomes '/'.
std::string displayRoot(std::string_view given, char nativeSeparator);

// The display path of `name` inside the folder printed as `folder`. An empty folder is the
// implicit current folder, so its files print bare; a '/' is added only where none ends it.
std::string joinDisplay(std::string_view folder, std::string_view name);

struct WalkRules {
  SkipRules skip = SkipRules::goCommand;
  FolderLinks links = FolderLinks::skipped;
};

struct SourceFiles {
  std::vector<FileTask> tasks;
  // The folders the tasks' paths are relative to, in the system's form: a folder PATH itself,
  // the folder of a file PATH ("." when it names none), "." without PATH.
  std::vector<std::filesystem::path> roots;
  size_t folderLinksSkipped = 0;  // links to folders met and not followed
};

// Every .go file below the PATHs (a PATH that is not a folder is taken as it is, whatever its
// name), sorted byte-wise by display path, duplicates dropped. Folders and PATHs that cannot
// be read are tasks with an error, sorted among the files. Links to folders below a PATH are
// counted and skipped, or with FolderLinks::followed walked, each folder once per PATH
// (whichever link or name reaches it first, names taken in byte order), so a link back to an
// ancestor never loops. No PATH means the current folder. `stopRequested`, when given, is
// asked between folders: true ends the walk early.
SourceFiles findSourceFiles(std::span<const std::string> paths, const WalkRules& rules,
                            const std::function<bool()>& stopRequested = {});

}  // namespace varnel::scopes
