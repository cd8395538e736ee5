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

// One file to analyze, or one PATH or folder that could not be looked at.
struct FileTask {
  std::string displayPath;  // as printed: reached from its PATH, '/' between names
  // As opened, in the system's own form. A plain string: thousands of these are made, sorted
  // and opened, and a std::filesystem::path would keep a list of its components besides.
  std::filesystem::path::string_type path;
  std::string error;  // not empty: why it could not be looked at (nothing to analyze)
  // The starting point the file was found from, as an index into the run's, and where in
  // displayPath the part relative to that folder starts.
  size_t root = 0;
  size_t relativeStart = 0;

  std::string_view relativePath() const {
    return std::string_view(displayPath).substr(relativeStart);
  }
};

// True when the go command's ./... pattern leaves out a name met while walking: names starting
// with '.' or '_', and folders named testdata or vendor.
enum class EntryKind { File, Folder };
bool skippedByGoCommand(std::string_view name, EntryKind kind);

// The PATH as printed: unchanged, except that the platform's own separator (the backslash on
// Windows) becomes '/'.
std::string displayRoot(std::string_view given, char nativeSeparator);

// The display path of `name` inside the folder printed as `folder`. An empty folder is the
// implicit current folder, so its files print bare; a '/' is added only where none ends it.
std::string joinDisplay(std::string_view folder, std::string_view name);

struct WalkRules {
  SkipRules skip = SkipRules::GoCommand;
  FolderLinks links = FolderLinks::Skipped;
};

// A PATH of the command line, looked at before the walk.
struct StartingPoint {
  std::filesystem::path path;
  std::string displayPath;
  bool isFolder = false;
  std::string error;  // not empty: the PATH could not be looked at
  // What the files found from it are named relative to: a folder PATH itself, the folder of a
  // file PATH ("." when it names none).
  std::filesystem::path root;
};

// The PATHs, in order; no PATH means the current folder. A PATH that is a link is followed.
std::vector<StartingPoint> startingPoints(std::span<const std::string> paths);

class TaskList;

// Adds to `tasks` every .go file below the starting points (one that is not a folder is taken
// as it is, whatever its name), in byte order of display path, duplicates dropped, then
// completes it. Folders and PATHs that cannot be read are tasks with an error, in order among
// the files. From one starting point the files are added as they are found, so their analysis
// can begin while the walk goes on; from several, once all are found and merged. Links to
// folders below a PATH are counted and skipped, or with FolderLinks::Followed walked, each
// folder once per PATH (whichever link or name comes first in that order), so a link back to an
// ancestor never loops. Ends early, completing the list with what it found, once the list is
// stopped or `stopRequested` (when given) says so; both are asked between folders.
void findSourceFiles(std::span<const StartingPoint> from, const WalkRules& rules, TaskList& tasks,
                     const std::function<bool()>& stopRequested = {});

}  // namespace varnel::scopes
