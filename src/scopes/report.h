// What a run prints, as the results come in file order: the lines on standard output (text,
// JSON or a SARIF log), unreadable files on standard error, and for a person at a terminal
// the progress line and the summary. It also decides the exit status.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "scopes/file_analysis.h"
#include "scopes/file_walk.h"
#include "scopes/options.h"
#include "scopes/output.h"
#include "scopes/sarif_log.h"
#include "scopes/status_lines.h"
#include "scopes/task_list.h"
#include "scopes/worker_pool.h"

namespace varnel::scopes {

// What every message on standard error starts with.
inline constexpr std::string_view kProgramPrefix = "varnel-go-scopes: ";

// Exit statuses.
inline constexpr int kExitClean = 0;
inline constexpr int kExitFindings = 1;  // --max-lines found a longer scope, --leaks a leak
inline constexpr int kExitTrouble = 2;   // a usage error, a file not read, standard output failing
inline constexpr int kExitInterrupted = 130;  // Ctrl-C, as shells report a SIGINT (128 + 2)

class Report {
 public:
  // `from` are the run's starting points; `files` fills while the report takes results.
  Report(const Options& options, std::span<const StartingPoint> from, TaskList& files,
         std::string_view toolVersion);

  // How every file is to be analyzed for what this report prints.
  AnalysisChoices analysisChoices() const;

  Continue take(const FileTask& task, FileResult&& result);

  // While the next file is still being analyzed: shows what is ready, and the progress.
  Continue waiting(const Progress& progress);

  // Writes what is left and the summary; returns the exit status.
  int finish();

  // After Ctrl-C: clears the progress line, writes nothing more; returns the exit status.
  int interrupted();

 private:
  // Each writes whenever a piece of output is full: a file of any number of lines is never
  // held whole. No once standard output failed or was closed.
  Continue listScopes(const FileTask& task, std::vector<analyzer::LockScope>& scopes);
  Continue listLeaks(const FileTask& task, const std::vector<FoundLeak>& leaks);
  Continue listFindings(const FileTask& task, const std::vector<FoundFinding>& findings);
  void clearProgress();
  void writeError(const std::string& message);
  // False once standard output failed or was closed; nothing more is written to it then.
  bool flush();
  // flush() once a piece of output is full; true until then.
  bool flushWhenFull();

  const Options& options_;
  TaskList& files_;
  const bool stdoutIsTerminal_;
  const Colour colour_;
  const bool stderrIsTerminal_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::optional<SarifLog> sarif_;
  std::string pending_;
  platform::WriteOutcome output_ = platform::WriteOutcome::Written;
  bool progressShown_ = false;
  Summary summary_;
};

}  // namespace varnel::scopes
