// varnel-go-scopes: prints the lock scopes of every Go file below the given PATHs, analyzed on
// every core, in an order that does not depend on the threads.
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "scopes/file_walk.h"
#include "scopes/options.h"
#include "scopes/package_runs.h"
#include "scopes/report.h"
#include "scopes/task_list.h"
#include "scopes/worker_pool.h"

namespace varnel::scopes {
namespace {

constexpr std::string_view kVersion = VARNEL_VERSION;

// Help and version go out in one write; a reader that closed the pipe early is no failure.
int print(const std::string& text) {
  const platform::WriteResult written = platform::writeStdout(text);
  if (written.outcome != platform::WriteOutcome::Failed) return kExitClean;
  platform::writeStderr(std::string(kProgramPrefix) + written.error + "\n");
  return kExitTrouble;
}

int analyze(const Options& options) {
  const std::vector<StartingPoint> from = startingPoints(options.paths);
  TaskList files;
  Report report(options, from, files, kVersion);
  // The walk runs beside the analysis: the first files are analyzed while it finds the rest.
  // Without a thread to be had, it runs first.
  const auto findFiles = [&] {
    findSourceFiles(from, {options.skip, options.links}, files,
                    [] { return platform::interrupted(); });
  };
  std::optional<std::thread> walk;
  try {
    walk.emplace(findFiles);
  } catch (const std::system_error&) {
    findFiles();
  }
  Progress progress;
  const ResultHandlers handlers{[&](const FileTask& task, FileResult&& result) {
                                  return report.take(task, std::move(result));
                                },
                                [&] { return report.waiting(progress); }};
  if (options.listing == Listing::Checks || options.listing == Listing::Leaks) {
    // --leaks is --check=leak, listed as it always was.
    package::FindingKinds kinds = options.checks;
    if (options.listing == Listing::Leaks) kinds.add(package::FindingKind::Leak);
    checkPackagesInOrder(files, from, options.jobs, report.analysisChoices(), kinds, progress,
                         handlers);
  } else {
    analyzeInOrder(files, options.jobs, report.analysisChoices(), progress, handlers);
  }
  files.stop();  // a run stopped early ends the walk too
  if (walk) walk->join();
  return platform::interrupted() ? report.interrupted() : report.finish();
}

int run(std::span<const std::string_view> arguments) {
  const ParsedArguments parsed = parseArguments(arguments, std::thread::hardware_concurrency());
  if (!parsed.usageError.empty()) {
    platform::writeStderr(std::string(kProgramPrefix) + parsed.usageError + "\n\n" + usageText());
    return kExitTrouble;
  }
  switch (parsed.options.action) {
    case Action::PrintHelp:
      return print(usageText());
    case Action::PrintVersion:
      return print("varnel-go-scopes " + std::string(kVersion) + "\n");
    case Action::Analyze:
      break;
  }
  return analyze(parsed.options);
}

}  // namespace
}  // namespace varnel::scopes

int main(int argc, char** argv) {
  varnel::platform::prepareStandardStreams();
  // Before the workers allocate anything: the large buffers a dense file grows (its nodes, its
  // scopes) go back to the system when freed, like the daemon's.
  varnel::platform::prepareAllocator();
  // Ctrl-C is noted and the run stopped in order: the progress line cleared, the threads ended.
  varnel::platform::watchInterrupts();
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return varnel::scopes::run(arguments);
}
