#include "scopes/report.h"

#include <cstdlib>
#include <vector>

#include "scopes/file_uri.h"

namespace varnel::scopes {
namespace {

using Clock = std::chrono::steady_clock;

// Output is collected and written in pieces of about this size (sooner while waiting).
constexpr size_t kFlushBytes = size_t{64} << 10;

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

std::vector<std::string> rootUris(std::span<const StartingPoint> from) {
  std::vector<std::string> uris;
  for (const StartingPoint& point : from) uris.push_back(folderFileUri(point.root));
  return uris;
}

}  // namespace

Report::Report(const Options& options, std::span<const StartingPoint> from, TaskList& files,
               std::string_view toolVersion)
    : options_(options),
      files_(files),
      stdoutIsTerminal_(platform::isTerminal(platform::StandardStream::output)),
      colour_(options.format == OutputFormat::text
                  ? chooseColour(options.colour, stdoutIsTerminal_, environment("NO_COLOR"),
                                 environment("TERM"))
                  : Colour::off),
      stderrIsTerminal_(platform::isTerminal(platform::StandardStream::error)) {
  summary_.maxLines = options.maxLines;
  summary_.leaksListed = options.listing == Listing::leaks;
  if (options.format == OutputFormat::sarif && options.listing != Listing::syntaxErrors) {
    sarif_.emplace(toolVersion, rootUris(from));
    sarif_->appendHead(pending_);
  }
}

AnalysisChoices Report::analysisChoices() const {
  AnalysisChoices choices;
  // Files with syntax errors are listed, or counted in the summary that a person at a terminal
  // sees: then every file is parsed. Otherwise a file that cannot hold a scope is not.
  if (options_.listing == Listing::syntaxErrors || stderrIsTerminal_) {
    choices.lockFree = analyzer::LockFreeTexts::parsed;
  }
  // --json is the daemon's answer, line directives applied; text and SARIF point an editor at
  // the file's own lines.
  if (options_.format != OutputFormat::json) {
    choices.numbering = analyzer::LineNumbering::physical();
    // ...and show where the locks are really held, following each function's paths.
    choices.source = ScopeSource::flowFollowing;
  }
  return choices;
}

Continue Report::take(const FileTask& task, FileResult&& result) {
  if (platform::interrupted()) return Continue::no;
  if (!result.error.empty()) {
    ++summary_.unreadable;
    if (!flush()) return Continue::no;
    writeError(task.displayPath + ": " + result.error);
    return Continue::yes;
  }
  ++summary_.files;
  if (result.syntaxErrors > 0) ++summary_.filesWithSyntaxErrors;
  if (options_.listing == Listing::syntaxErrors) {
    if (result.firstSyntaxError) {
      appendSyntaxErrorLine(pending_, task.displayPath, *result.firstSyntaxError, colour_);
    }
  } else if (options_.listing == Listing::leaks) {
    if (listLeaks(task, result.leaks) == Continue::no) return Continue::no;
  } else if (result.scopes) {
    if (listScopes(task, *result.scopes) == Continue::no) return Continue::no;
  }
  return flushWhenFull() ? Continue::yes : Continue::no;
}

Continue Report::listScopes(const FileTask& task, std::vector<analyzer::LockScope>& scopes) {
  keepScopesSpanning(scopes, options_.minLines);
  summary_.scopes += scopes.size();
  if (scopes.empty()) return Continue::yes;
  std::vector<analyzer::LockScope> findings;
  if (options_.maxLines) {
    findings = scopesLongerThan(scopes, *options_.maxLines);
    summary_.findings += findings.size();
  }
  // Text and JSON list only the findings of --max-lines; SARIF lists every scope, the findings
  // as warnings.
  const std::vector<analyzer::LockScope>& listed = options_.maxLines ? findings : scopes;
  switch (options_.format) {
    case OutputFormat::text:
      for (const analyzer::LockScope* scope : byStartLine(listed)) {
        appendTextLine(pending_, task.displayPath, *scope, colour_);
        if (!flushWhenFull()) return Continue::no;
      }
      break;
    case OutputFormat::json:
      if (listed.empty()) break;
      appendJsonLineStart(pending_, task.displayPath);
      for (size_t i = 0; i < listed.size(); ++i) {
        appendJsonLineScope(pending_, listed[i], i);
        if (!flushWhenFull()) return Continue::no;
      }
      appendJsonLineEnd(pending_);
      break;
    case OutputFormat::sarif:
      for (const analyzer::LockScope* scope : byStartLine(scopes)) {
        const bool finding = options_.maxLines && spannedLines(*scope) > *options_.maxLines;
        sarif_->appendResult(pending_, task.root, task.relativePath(), *scope,
                             finding ? SarifLevel::warning : SarifLevel::note);
        if (!flushWhenFull()) return Continue::no;
      }
      break;
  }
  return Continue::yes;
}

Continue Report::listLeaks(const FileTask& task, const std::vector<FoundLeak>& leaks) {
  summary_.findings += leaks.size();
  summary_.leaks += leaks.size();
  for (const FoundLeak& leak : leaks) {
    if (options_.format == OutputFormat::sarif) {
      sarif_->appendLeak(pending_, task.root, task.relativePath(), leak);
    } else {
      appendLeakLine(pending_, task.displayPath, leak, colour_);
    }
    if (!flushWhenFull()) return Continue::no;
  }
  return Continue::yes;
}

Continue Report::waiting(const Progress& progress) {
  if (platform::interrupted()) return Continue::no;
  if (!flush()) return Continue::no;
  const auto elapsed = Clock::now() - started_;
  if (!stderrIsTerminal_ || elapsed < kProgressDelay) return Continue::yes;
  platform::writeStderr(
      progressLine(progress.files.load(), files_.size(), progress.bytes.load(), elapsed));
  progressShown_ = true;
  return Continue::yes;
}

int Report::finish() {
  if (sarif_) sarif_->appendTail(pending_);
  flush();
  clearProgress();
  // The reader closed standard output: it had what it wanted, and nothing more is said.
  if (output_ == platform::WriteOutcome::closed) return kExitClean;
  summary_.folderLinksSkipped = files_.folderLinksSkipped();
  if (stderrIsTerminal_) {
    summary_.elapsed = Clock::now() - started_;
    platform::writeStderr(summaryLine(summary_));
  } else if (files_.size() == 0 && summary_.folderLinksSkipped > 0) {
    // Nothing at all to analyse, and a link the user may have meant: say so even in a log.
    writeError("no Go files found; " + skippedLinksNote(summary_.folderLinksSkipped));
  }
  if (summary_.unreadable > 0 || output_ == platform::WriteOutcome::failed) return kExitTrouble;
  return summary_.findings > 0 ? kExitFindings : kExitClean;
}

int Report::interrupted() {
  clearProgress();
  return kExitInterrupted;
}

void Report::clearProgress() {
  if (progressShown_) platform::writeStderr(clearProgressLine());
  progressShown_ = false;
}

void Report::writeError(const std::string& message) {
  clearProgress();
  platform::writeStderr(std::string(kProgramPrefix) + message + "\n");
}

bool Report::flushWhenFull() { return pending_.size() < kFlushBytes || flush(); }

bool Report::flush() {
  if (output_ != platform::WriteOutcome::written) return false;
  if (pending_.empty()) return true;
  if (stdoutIsTerminal_) clearProgress();  // the same terminal, most likely
  const platform::WriteResult written = platform::writeStdout(pending_);
  pending_.clear();
  output_ = written.outcome;
  if (output_ == platform::WriteOutcome::failed) writeError(written.error);
  if (output_ == platform::WriteOutcome::closed) clearProgress();
  return output_ == platform::WriteOutcome::written;
}

}  // namespace varnel::scopes
