// Finds the Go source files below the PATHs of the command line, the way the go command's
// ./... pattern walks a folder, and names each as reached from its PATH.
#pragma once

#include <filesystem>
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

// Every .go file below the PATHs (a PATH that is not a folder is taken as it is, whatever its
// name), sorted byte-wise by display path, duplicates dropped. Folders and PATHs that cannot
// be read are tasks with an error, sorted among the files. Symbolic links to folders are not
// followed. No PATH means the current folder.
std::vector<FileTask> findSourceFiles(std::span<const std::string> paths, SkipRules skip);

}  // namespace varnel::scopes
