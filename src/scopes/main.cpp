// varnel-go-scopes: prints the lock scopes of every Go file below the given PATHs, analysed on
// every core, in an order that does not depend on the threads.
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "scopes/file_walk.h"
#include "scopes/options.h"
#include "scopes/output.h"
#include "scopes/status_lines.h"
#include "scopes/worker_pool.h"

namespace varnel::scopes {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kProgram = "varnel-go-scopes: ";
// Output is collected and written in pieces of about this size (sooner while waiting).
constexpr size_t kFlushBytes = size_t{64} << 10;

// Prints the results as they come in order: lines on standard output, unreadable files on
// standard error, and for a person at a terminal the progress line and the summary.
class Report {
 public:
  Report(const Options& options, size_t files)
      : options_(options),
        files_(files),
        stdoutIsTerminal_(platform::isTerminal(platform::StandardStream::output)),
        colour_(stdoutIsTerminal_ && !noColourWanted() ? Colour::on : Colour::off),
        stderrIsTerminal_(platform::isTerminal(platform::StandardStream::error)) {}

  // Whether the summary (with its count of files with syntax errors) will be written.
  bool countsSyntaxErrors() const { return stderrIsTerminal_; }

  Continue take(const FileTask& task, FileResult&& result) {
    if (!result.error.empty()) {
      ++summary_.unreadable;
      if (!flush()) return Continue::no;
      writeError(task.displayPath + ": " + result.error);
      return Continue::yes;
    }
    ++summary_.files;
    if (result.syntaxErrors > 0) ++summary_.filesWithSyntaxErrors;
    if (!result.scopes) return Continue::yes;
    const std::vector<analyzer::LockScope> shown =
        scopesSpanning(*result.scopes, options_.minLines);
    summary_.scopes += shown.size();
    if (shown.empty()) return Continue::yes;
    if (options_.format == OutputFormat::json) {
      appendJsonLine(pending_, task.displayPath, shown);
    } else {
      appendTextLines(pending_, task.displayPath, shown, colour_);
    }
    return pending_.size() >= kFlushBytes && !flush() ? Continue::no : Continue::yes;
  }

  // While the next file is still being analysed: show what is ready, and the progress.
  void waiting(const Progress& progress) {
    flush();
    const auto elapsed = Clock::now() - started_;
    if (!stderrIsTerminal_ || elapsed < kProgressDelay) return;
    platform::writeStderr(
        progressLine(progress.files.load(), files_, progress.bytes.load(), elapsed));
    progressShown_ = true;
  }

  // Writes what is left and the summary; returns the exit status.
  int finish() {
    flush();
    clearProgress();
    if (stderrIsTerminal_) {
      summary_.elapsed = Clock::now() - started_;
      platform::writeStderr(summaryLine(summary_));
    }
    return summary_.unreadable > 0 || !writeFailure_.empty() ? 1 : 0;
  }

 private:
  static bool noColourWanted() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && *value != '\0';
  }

  void clearProgress() {
    if (progressShown_) platform::writeStderr(clearProgressLine());
    progressShown_ = false;
  }

  void writeError(const std::string& message) {
    clearProgress();
    platform::writeStderr(std::string(kProgram) + message + "\n");
  }

  // False once standard output failed (reported once; nothing more is written to it).
  bool flush() {
    if (!writeFailure_.empty()) return false;
    if (pending_.empty()) return true;
    if (stdoutIsTerminal_) clearProgress();  // the same terminal, most likely
    writeFailure_ = platform::writeStdout(pending_);
    pending_.clear();
    if (!writeFailure_.empty()) writeError(writeFailure_);
    return writeFailure_.empty();
  }

  const Options& options_;
  const size_t files_;
  const bool stdoutIsTerminal_;
  const Colour colour_;
  const bool stderrIsTerminal_;
  const Clock::time_point started_ = Clock::now();
  std::string pending_;
  std::string writeFailure_;
  bool progressShown_ = false;
  Clock::time_point drawn_;  // when the progress line was last drawn
  Summary summary_;
};

int analyse(const Options& options) {
  const std::vector<FileTask> tasks = findSourceFiles(options.paths, options.skip);
  Report report(options, tasks.size());
  Progress progress;
  // Only the summary, written for a person at a terminal, counts files with syntax errors,
  // which takes a parse of every file; otherwise a file that cannot hold a scope is not parsed.
  const analyzer::LockFreeTexts lockFree = report.countsSyntaxErrors()
                                               ? analyzer::LockFreeTexts::parsed
                                               : analyzer::LockFreeTexts::skipped;
  analyseInOrder(tasks, options.jobs, lockFree, progress,
                 {[&](const FileTask& task, FileResult&& result) {
                    return report.take(task, std::move(result));
                  },
                  [&] { report.waiting(progress); }});
  return report.finish();
}

int run(std::span<const std::string_view> arguments) {
  const ParsedArguments parsed = parseArguments(arguments, std::thread::hardware_concurrency());
  if (!parsed.usageError.empty()) {
    platform::writeStderr(std::string(kProgram) + parsed.usageError + "\n\n" +
                          std::string(usageText()));
    return 2;
  }
  switch (parsed.options.action) {
    case Action::printHelp:
      return platform::writeStdout(usageText()).empty() ? 0 : 1;
    case Action::printVersion:
      return platform::writeStdout("varnel-go-scopes " VARNEL_VERSION "\n").empty() ? 0 : 1;
    case Action::analyse:
      break;
  }
  return analyse(parsed.options);
}

}  // namespace
}  // namespace varnel::scopes

int main(int argc, char** argv) {
  varnel::platform::prepareStandardStreams();
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return varnel::scopes::run(arguments);
}
