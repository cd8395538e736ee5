/*
 * Groups the found files by folder and has worker threads check one folder each, while the calling
 * thread hands results back in task order. A worker reads a folder whole, parses just the files a
 * check can need, splits them into packages, makes fixes if asked and stores a result for each
 * listed file. It then sets the folder's flag under the mutex, which is what lets the calling
 * thread take those results. The grouping is done before the workers start and stays unchanged
 * while they run. Stopping takes effect between folders, so a folder already begun is finished
 * before its thread is joined.
 */
#include "scopes/package_runs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "analyzer/lock_call.h"
#include "package/file_needs.h"
#include "package/package_checks.h"
#include "platform/platform.h"
#include "scopes/file_fixes.h"
#include "syntax/parser.h"

namespace varnel::scopes {
namespace {

namespace fs = std::filesystem;
using NativeString = fs::path::string_type;

// The files of one folder.
struct Folder {
  std::vector<size_t> tasks;  // indices into the run's tasks, ascending
  // Read beside the tasks, with no result of their own. A Source keeps a pointer to its element
  // here, so the vector must not change once the workers run.
  std::vector<FileTask> context;
};

// One file of a folder, read and parsed. Kept on the heap: the line table and the tree point
// into the text.
struct Source {
  const FileTask* task = nullptr;
  // Meaningful for a listed file only; a context file gets 0, which must not be used as an index
  // into the results.
  size_t taskIndex = 0;
  bool listed = false;
  std::string buffer;
  // The part of the buffer that was read. The package name and the declared names are views into
  // it, so the buffer must stay as it is while they are in use.
  std::string_view text;
  std::string error;
  syntax::LineTable lines;
  syntax::ParseResult parse;
  bool parsed = false;
  std::vector<std::string_view> declares;  // unparsed: the names it declares
};

// Empty when the tree has no nodes or the root's first child is not an identifier; checkSources
// then keeps the file in a package by itself.
std::string_view packageName(const syntax::Tree& tree) {
  if (tree.nodes().empty() || !tree.hasChildren(tree.root())) return {};
  const syntax::NodeId name = tree.firstChild(tree.root());
  return tree.kind(name) == syntax::NodeKind::Ident ? tree.text(name) : std::string_view{};
}

// The folder's other .go files that the go command would take, for a file PATH's context.
void addContext(const FileTask& task, const std::vector<const FileTask*>& listed,
                std::vector<FileTask>& context) {
  const fs::path path(task.path);
  std::error_code error;
  fs::directory_iterator entries(path.has_parent_path() ? path.parent_path() : fs::path("."),
                                 error);
  // A folder that cannot be opened adds no context: the listed files are checked without it.
  if (error) return;
  std::vector<FileTask> found;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const fs::path& entry = entries->path();
    const std::string name = entry.filename().string();
    if (!name.ends_with(".go") || skippedByGoCommand(name, EntryKind::File)) continue;
    if (!entries->is_regular_file(error)) continue;
    // A path without a folder is looked up in ".", whose entries come out as "./flush.go"; the
    // bare file name keeps the sibling in the form the task has.
    const NativeString native =
        path.has_parent_path() ? entry.native() : entry.filename().native();
    // Comparing file names is enough, as the listed files all share this folder. Without this
    // check a file would enter its package twice, once listed and once as context.
    const bool known = std::any_of(listed.begin(), listed.end(), [&](const FileTask* other) {
      return fs::path(other->path).filename() == entry.filename();
    });
    if (known) continue;
    // Named as the file PATH's folder is: "srv/flush.go" beside "srv/server.go".
    const size_t slash = task.displayPath.rfind('/');
    // For "srv/server.go" the slash is at 3, so the prefix is "srv/" and relativeStart is 4; for
    // "server.go" the prefix is empty and relativeStart is 0.
    const std::string folder =
        slash == std::string::npos ? std::string() : task.displayPath.substr(0, slash + 1);
    FileTask sibling;
    sibling.path = native;
    sibling.root = task.root;
    sibling.displayPath = folder + name;
    sibling.relativeStart = folder.size();
    found.push_back(std::move(sibling));
  }
  // Directory iteration has no specified order; sorting gives the package the same file order on
  // every run.
  std::sort(found.begin(), found.end(),
            [](const FileTask& a, const FileTask& b) { return a.displayPath < b.displayPath; });
  for (FileTask& sibling : found) context.push_back(std::move(sibling));
}

// Built on one thread, then shared: the workers run work() while a single thread runs
// takeInOrder(). A folder belongs to the one worker that claimed it, so its results are written
// without the lock; setting and reading done_ under mutex_ makes those writes visible to the
// taking thread.
class PackageRun {
 public:
  PackageRun(std::vector<const FileTask*> tasks, std::span<const StartingPoint> from,
             const AnalysisChoices& choices, package::FindingKinds kinds, Progress& progress)
      : tasks_(std::move(tasks)), choices_(choices), kinds_(kinds), progress_(progress),
        results_(tasks_.size()), folderOf_(tasks_.size()) {
    std::map<NativeString, size_t> byFolder;
    for (size_t i = 0; i < tasks_.size(); ++i) {
      const FileTask& task = *tasks_[i];
      if (!task.error.empty()) {  // nothing to read: a folder of its own
        folderOf_[i] = folders_.size();
        folders_.push_back({{i}, {}});
        continue;
      }
      const NativeString folder = fs::path(task.path).parent_path().native();
      // folders_.size() is the index the folder gets if it is new, so the folder must be appended
      // right after a successful insertion. Tasks "a/x.go", "a/b/y.go", "a/z.go" give folderOf_
      // {0, 1, 0}.
      const auto [it, added] = byFolder.try_emplace(folder, folders_.size());
      if (added) folders_.emplace_back();
      folders_[it->second].tasks.push_back(i);
      folderOf_[i] = it->second;
    }
    for (Folder& folder : folders_) {
      std::vector<const FileTask*> listed;
      for (size_t i : folder.tasks) listed.push_back(tasks_[i]);
      // Only a folder reached by naming a file needs context; a task with an error has no path to
      // look beside.
      const bool fromFilePath = std::any_of(listed.begin(), listed.end(), [&](const FileTask* task) {
        return task->error.empty() && task->root < from.size() && !from[task->root].isFolder;
      });
      if (fromFilePath) addContext(*listed.front(), listed, folder.context);
    }
    done_.assign(folders_.size(), false);
  }

  // A worker: the next folder not taken, until none is left or the run stops.
  void work() {
    // One workspace per worker, reused from folder to folder and never shared between threads.
    analyzer::FlowWorkspace flow;
    for (;;) {
      // The atomic increment gives each folder to exactly one worker. On a stop or an interrupt
      // the claimed folder is left with its flag unset, so the taking thread must learn of the end
      // from its own handlers.
      const size_t folder = next_.fetch_add(1);
      if (folder >= folders_.size() || stopped_.load() || platform::interrupted()) return;
      checkFolder(folders_[folder], flow);
      flow.releaseStorageOver(size_t{4} << 20);
      {
        // Neighbouring flags of a vector<bool> can share a byte, so even writes for different
        // folders need the lock.
        const std::lock_guard lock(mutex_);
        done_[folder] = true;
      }
      ready_.notify_all();
    }
  }

  // Waits for the whole folder of the next task, even when later folders are done. After an
  // interrupt the workers may leave flags unset for good; the loop then ends only because
  // handlers.waiting answers No.
  void takeInOrder(const ResultHandlers& handlers, std::chrono::milliseconds pollEvery) {
    for (size_t i = 0; i < tasks_.size(); ++i) {
      const size_t folder = folderOf_[i];
      std::unique_lock lock(mutex_);
      while (!done_[folder]) {
        // The handler may write output; holding the mutex meanwhile would keep workers from
        // marking their folders done. The timed wait below brings control back here every
        // pollEvery.
        lock.unlock();
        if (handlers.waiting() == Continue::No) return stop();
        lock.lock();
        ready_.wait_for(lock, pollEvery, [&] { return done_[folder]; });
      }
      // The optional is filled by now: checkFolder stores a result for each listed file, failed
      // ones included, before the flag is set. The reset frees the slot, since a moved-from
      // optional still holds a value.
      FileResult result = std::move(*results_[i]);
      results_[i].reset();
      lock.unlock();
      if (handlers.take(*tasks_[i], std::move(result)) == Continue::No) return stop();
    }
  }

  void stop() { stopped_ = true; }
  size_t folders() const { return folders_.size(); }

 private:
  void checkFolder(const Folder& folder, analyzer::FlowWorkspace& flow) {
    std::vector<std::unique_ptr<Source>> sources;
    bool anyAcquisition = false;
    uint64_t bytes = 0;
    const auto read = [&](const FileTask& task, size_t index, bool listed) {
      auto source = std::make_unique<Source>();
      source->task = &task;
      source->taskIndex = index;
      source->listed = listed;
      const SourceRead got = readSource(task, source->buffer);
      source->error = got.error;
      source->text = std::string_view(source->buffer).substr(0, got.bytes);
      bytes += got.bytes;
      // A single mark in any file, context included, is enough to have the folder checked.
      anyAcquisition = anyAcquisition ||
                       source->text.find(analyzer::kAcquisitionMark) != std::string_view::npos;
      sources.push_back(std::move(source));
    };
    // Listed files come first and context after, an order that carries over to the packages and to
    // the files within them.
    for (size_t index : folder.tasks) read(*tasks_[index], index, true);
    for (const FileTask& context : folder.context) read(context, 0, false);

    std::unordered_map<const Source*, FileResult> found;
    try {
      // A folder without an acquisition has no finding of any kind: it needs no parse.
      if (anyAcquisition) checkSources(sources, flow, found);
    } catch (const std::bad_alloc&) {
      // Running out of memory costs this folder alone: the files without an error of their own get
      // this one, and the worker goes on to the next folder.
      for (auto& source : sources) {
        if (source->error.empty()) source->error = "package does not fit in memory";
      }
    }
    // A context file that could not be read is left out, said once with the first listed
    // file of its folder.
    FileResult* first = nullptr;
    for (auto& source : sources) {
      if (!source->listed) continue;
      // The lookup creates an empty result for a file with no finding, so a clean file still
      // reaches the handler.
      FileResult& result = results_[source->taskIndex].emplace(std::move(found[source.get()]));
      result.bytes = source->text.size();
      if (!source->error.empty()) result.error = source->error;
      if (first == nullptr) first = &result;
    }
    for (auto& source : sources) {
      if (source->listed || source->error.empty() || first == nullptr) continue;
      first->notes.push_back(source->task->displayPath + ": not read, left out of its package: " +
                             source->error);
    }
    // Context files are not tasks, so counting them would push the progress past the total number
    // of files; their bytes were read and do count.
    progress_.files += folder.tasks.size();
    progress_.bytes += bytes;
  }

  void parse(Source& source) {
    source.lines.reset(source.text);
    source.parse = syntax::parseFile(source.task->displayPath, source.text, source.lines);
    source.parsed = true;
  }

  // --fix, --diff: each listed file's findings fixed (or shown fixed) together. Which findings
  // were, by index.
  std::vector<bool> makeFixes(const std::vector<Source*>& members,
                              std::span<const package::PackageFile> files,
                              const std::vector<package::Finding>& findings,
                              std::unordered_map<const Source*, FileResult>& found) {
    std::vector<bool> fixed(findings.size(), false);
    if (choices_.fixes == FixMode::None) return fixed;
    std::vector<std::vector<size_t>> byFile(members.size());
    for (size_t i = 0; i < findings.size(); ++i) byFile[findings[i].file].push_back(i);
    std::vector<const package::Finding*> ofFile;
    for (size_t file = 0; file < members.size(); ++file) {
      const Source& member = *members[file];
      if (!member.listed || byFile[file].empty()) continue;
      ofFile.clear();
      for (size_t i : byFile[file]) ofFile.push_back(&findings[i]);
      FileFixes made = fixFile(choices_.fixes, *member.task, member.text,
                               member.parse.errors.count(), ofFile, files);
      // Turns positions within the file back into positions among all findings. With findings in
      // files 0, 1, 0, byFile[0] is {0, 2}, so made.fixed[1] lands in fixed[2].
      for (size_t k = 0; k < ofFile.size(); ++k) fixed[byFile[file][k]] = made.fixed[k];
      FileResult& result = found[&member];
      result.diff = std::move(made.diff);
      if (!made.note.empty()) result.notes.push_back(std::move(made.note));
    }
    return fixed;
  }

  // The findings of the listed sources, into `found`.
  void checkSources(std::vector<std::unique_ptr<Source>>& sources, analyzer::FlowWorkspace& flow,
                    std::unordered_map<const Source*, FileResult>& found) {
    // The packages of the folder, by package clause, in the order their first files come. A
    // file that names an acquiring method is parsed now; the others when a parsed file uses a
    // name they declare (package/file_needs.h).
    std::vector<std::pair<std::string_view, std::vector<Source*>>> packages;
    for (auto& source : sources) {
      if (!source->error.empty()) continue;
      std::string_view name;
      if (source->text.find(analyzer::kAcquisitionMark) != std::string_view::npos) {
        parse(*source);
        name = packageName(source->parse.tree);
      } else {
        name = package::packageClause(source->text);
        package::declaredNames(source->text, source->declares);
      }
      // An empty name matches no package, so two files without a readable clause are not merged
      // into one.
      auto it = std::find_if(packages.begin(), packages.end(),
                             [&](const auto& package) { return !name.empty() && package.first == name; });
      if (it == packages.end()) {
        packages.push_back({name, {}});
        it = packages.end() - 1;
      }
      it->second.push_back(source.get());
    }
    for (auto& [name, members] : packages) {
      // The names the unparsed files declare, each with the files declaring it; the parsed
      // files' names looked up in it, and a file parsed once one of its names is met.
      std::unordered_map<std::string_view, std::vector<Source*>> declaredBy;
      std::vector<Source*> toScan;
      for (Source* member : members) {
        if (!member->parsed) {
          for (std::string_view declared : member->declares) declaredBy[declared].push_back(member);
        } else {
          toScan.push_back(member);
        }
      }
      // A worklist that follows names from file to file: if a.go locks and uses flush, b.go
      // declaring flush is parsed and scanned in turn, and may bring in c.go. A name is erased
      // once met, and a parsed file is not parsed again, so the loop ends. It also ends early when
      // no declared name is left to meet.
      while (!toScan.empty() && !declaredBy.empty()) {
        const Source* scanned = toScan.back();
        toScan.pop_back();
        package::forEachName(scanned->parse.tree, [&](std::string_view used) {
          const auto declaring = declaredBy.find(used);
          if (declaring == declaredBy.end()) return;
          for (Source* member : declaring->second) {
            if (member->parsed) continue;
            parse(*member);
            toScan.push_back(member);
          }
          declaredBy.erase(declaring);
        });
      }
      // Must come before `files` is built: a finding's file number indexes both `files` and
      // `members`, so the two need the same entries in the same order.
      std::erase_if(members, [](const Source* member) { return !member->parsed; });
    }
    std::vector<package::PackageFile> files;
    for (const auto& [name, members] : packages) {
      files.clear();
      bool anyListed = false;
      for (Source* member : members) {
        files.push_back({member->task->displayPath, &member->parse.tree, &member->lines});
        anyListed = anyListed || member->listed;
      }
      // A package made of context files alone, such as a p_test package beside a listed file of p,
      // would yield nothing to list.
      if (!anyListed) continue;
      const std::vector<package::Finding> findings =
          package::checkPackage(files, choices_.numbering, flow, kinds_);
      // Fixes come before the listing, which leaves out the findings that were fixed; in Diff mode
      // no finding is listed, and the diff stands for them.
      const std::vector<bool> fixed = makeFixes(members, files, findings, found);
      for (size_t index = 0; index < findings.size(); ++index) {
        const package::Finding& finding = findings[index];
        Source* at = members[finding.file];
        if (!at->listed || fixed[index] || choices_.fixes == FixMode::Diff) continue;
        // Such a leak goes into both lists, leaks and findings; the report prints the one its
        // listing asks for. The first related site supplies the leak's second line number, hence
        // the check that there is one.
        if (finding.kind == package::FindingKind::Leak && !finding.related.empty())
          found[at].leaks.push_back({finding.line, finding.related.front().line, finding.message});
        FoundFinding listed{finding.kind, finding.line, finding.message, {}};
        for (const package::RelatedSite& related : finding.related) {
          // A related site may lie in another file of the package, even a context one, so it
          // carries that file's own root and path.
          const FileTask& task = *members[related.file]->task;
          listed.related.push_back(
              {task.root, std::string(task.relativePath()), related.line, related.message});
        }
        found[at].findings.push_back(std::move(listed));
      }
    }
  }

  const std::vector<const FileTask*> tasks_;
  const AnalysisChoices& choices_;
  const package::FindingKinds kinds_;
  Progress& progress_;
  std::vector<Folder> folders_;
  std::vector<std::optional<FileResult>> results_;  // by task; written by the folder's worker
  // By task: the index of its folder in folders_ and done_.
  std::vector<size_t> folderOf_;
  std::vector<bool> done_;  // by folder, under mutex_
  std::mutex mutex_;
  std::condition_variable ready_;
  std::atomic<size_t> next_{0};
  // Read by the workers before each folder; setting it does not cut short a check under way.
  std::atomic<bool> stopped_{false};
};

}  // namespace

void checkPackagesInOrder(TaskList& tasks, std::span<const StartingPoint> from, unsigned jobs,
                          const AnalysisChoices& choices, package::FindingKinds kinds,
                          Progress& progress, const ResultHandlers& handlers,
                          std::chrono::milliseconds pollEvery) {
  // A package is read whole: every file of a folder must be found before its check starts.
  std::vector<const FileTask*> found;
  while (const FileTask* task = tasks.waitFor(found.size())) found.push_back(task);
  if (tasks.stopped()) return;
  PackageRun run(std::move(found), from, choices, kinds, progress);
  // At least one worker and no more than there are folders: 8 jobs for 3 folders start 3 threads,
  // and 0 jobs still start one.
  const size_t workerCount = std::max<size_t>(1, std::min<size_t>(jobs, run.folders()));
  std::vector<std::thread> workers = startLargeStackWorkers(workerCount, [&run] { run.work(); });
  run.takeInOrder(handlers, pollEvery);
  run.stop();
  // The threads use `run` by reference, so they must be joined before it goes out of scope.
  for (std::thread& thread : workers) thread.join();
}

}  // namespace varnel::scopes
