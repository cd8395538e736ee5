#include "lsp/sibling_files.h"

#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace varnel::lsp {
namespace {

namespace fs = std::filesystem;

// The go command leaves out files whose names start with "." or "_".
bool takenByGoCommand(std::string_view name) {
  return name.ends_with(".go") && !name.starts_with('.') && !name.starts_with('_');
}

// Paths here are UTF-8 (from file URIs); the system's own form may be another (UTF-16 on
// Windows).
fs::path fromUtf8(std::string_view path) { return fs::path(std::u8string(path.begin(), path.end())); }

std::string toUtf8(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace

std::string_view folderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string_view nameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void SiblingFiles::list(const std::string& folder, Folder& into) {
  std::error_code error;
  fs::directory_iterator entries(fromUtf8(folder), error);
  std::map<std::string, Entry, std::less<>> found;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    std::string name = toUtf8(entries->path().filename());
    if (!takenByGoCommand(name)) continue;
    std::error_code statError;
    if (entries->is_directory(statError)) continue;  // a folder named x.go: no file at all
    const auto kept = into.entries.find(name);
    found.try_emplace(std::move(name), kept == into.entries.end() ? Entry{} : std::move(kept->second));
  }
  into.entries = std::move(found);
  into.listed = true;
}

void SiblingFiles::load(const std::string& path, Entry& entry, uint64_t maxBytes,
                        const std::function<void(const std::string& line)>& log) {
  entry.stale = false;
  entry.file.reset();
  std::error_code error;
  const fs::path native = fromUtf8(path);
  const fs::file_status status = fs::status(native, error);  // follows symbolic links
  std::string why;
  Stamp stamp;
  if (error) {
    why = error.message();
  } else if (!fs::is_regular_file(status)) {
    why = "not a regular file";  // a FIFO would block the read: it is never opened
  } else {
    const platform::FileRead read = platform::readWholeFile(native.native(), maxBytes, buffer_);
    if (read.outcome == platform::FileRead::Outcome::TooLarge) {
      why = "larger than " + std::to_string(maxBytes) + " bytes (" + std::to_string(read.size) +
            ")";
    } else if (read.outcome == platform::FileRead::Outcome::Failed) {
      why = read.error;
    } else {
      stamp.found = true;
      stamp.size = read.size;
      const fs::file_time_type modified = fs::last_write_time(native, error);
      stamp.modified = error ? 0 : modified.time_since_epoch().count();
      entry.file = std::make_unique<PackageFileText>(std::string(buffer_.data(), read.size));
    }
  }
  if (!entry.file && why != entry.error) {
    log("varnel-go-lsp: skipped " + path + " of the package's files: " + why + "\n");
  }
  entry.error = std::move(why);
  entry.stamp = stamp;
}

std::vector<SiblingFiles::Sibling> SiblingFiles::filesOf(
    const std::string& folder, Freshness freshness, uint64_t maxBytes,
    const std::function<bool(std::string_view name)>& isOpen,
    const std::function<void(const std::string& line)>& log) {
  Folder& kept = folders_[folder];
  if (!kept.listed || freshness == Freshness::CheckedOnDisk) list(folder, kept);
  std::vector<Sibling> siblings;
  const std::string prefix = folder == "/" ? folder : folder + "/";
  for (auto& [name, entry] : kept.entries) {
    if (isOpen(name)) {
      entry.file.reset();  // read again once the document is closed
      entry.error.clear();
      entry.stale = true;
      continue;
    }
    std::string path = prefix + name;
    if (!entry.stale && freshness == Freshness::CheckedOnDisk) {
      std::error_code error;
      Stamp now;
      const fs::path native = fromUtf8(path);
      const uint64_t size = fs::file_size(native, error);
      if (!error) {
        const fs::file_time_type modified = fs::last_write_time(native, error);
        if (!error) now = {true, size, modified.time_since_epoch().count()};
      }
      entry.stale = !(now == entry.stamp) || !now.found;
    }
    if (entry.stale) load(path, entry, maxBytes, log);
    if (entry.file) siblings.push_back({std::move(path), name, entry.file.get()});
  }
  return siblings;
}

void SiblingFiles::changed(const std::string& path, FileChange change) {
  const auto folder = folders_.find(folderOf(path));
  if (folder == folders_.end()) return;
  if (change != FileChange::Changed) {
    folder->second.listed = false;  // listed again when next asked for
  }
  const auto entry = folder->second.entries.find(nameOf(path));
  if (entry != folder->second.entries.end()) entry->second.stale = true;
}

}  // namespace varnel::lsp
