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
      stdoutIsTerminal_(platform::isTerminal(platform::StandardStream::Output)),
      colour_(options.format == OutputFormat::Text
                  ? chooseColour(options.colour, stdoutIsTerminal_, environment("NO_COLOR"),
                                 environment("TERM"))
                  : Colour::Off),
      stderrIsTerminal_(platform::isTerminal(platform::StandardStream::Error)) {
  summary_.maxLines = options.maxLines;
  summary_.leaksListed = options.listing == Listing::Leaks;
  summary_.findingsListed = options.listing == Listing::Checks;
  if (options.format == OutputFormat::Sarif && options.listing != Listing::SyntaxErrors) {
    sarif_.emplace(toolVersion, rootUris(from),
                   options.listing == Listing::Checks ? SarifRules::Checks : SarifRules::Scopes);
    sarif_->appendHead(pending_);
  }
}

AnalysisChoices Report::analysisChoices() const {
  AnalysisChoices choices;
  // Files with syntax errors are listed, or counted in the summary that a person at a terminal
  // sees: then every file is parsed. Otherwise a file that cannot hold a scope is not.
  if (options_.listing == Listing::SyntaxErrors || stderrIsTerminal_) {
    choices.lockFree = analyzer::LockFreeTexts::Parsed;
  }
  // --json is the daemon's answer, line directives applied; text and SARIF point an editor at
  // the file's own lines.
  if (options_.format != OutputFormat::Json) {
    choices.numbering = analyzer::LineNumbering::physical();
    // ...and show where the locks are really held, following each function's paths.
    choices.source = ScopeSource::FlowFollowing;
  }
  choices.fixes = options_.fixes;
  return choices;
}

Continue Report::take(const FileTask& task, FileResult&& result) {
  if (platform::interrupted()) return Continue::No;
  if (!result.error.empty()) {
    ++summary_.unreadable;
    if (!flush()) return Continue::No;
    writeError(task.displayPath + ": " + result.error);
    return Continue::Yes;
  }
  for (const std::string& note : result.notes) {
    if (!flush()) return Continue::No;
    writeError(note);
  }
  ++summary_.files;
  if (result.syntaxErrors > 0) ++summary_.filesWithSyntaxErrors;
  if (options_.listing == Listing::SyntaxErrors) {
    if (result.firstSyntaxError) {
      appendSyntaxErrorLine(pending_, task.displayPath, *result.firstSyntaxError, colour_);
    }
  } else if (options_.listing == Listing::Leaks) {
    if (listLeaks(task, result.leaks) == Continue::No) return Continue::No;
  } else if (options_.listing == Listing::Checks) {
    if (listFindings(task, result.findings) == Continue::No) return Continue::No;
    // A change --diff shows is what the exit status tells of, as a finding is for --check.
    if (!result.diff.empty()) ++summary_.findings;
    pending_ += result.diff;
  } else if (result.scopes) {
    if (listScopes(task, *result.scopes) == Continue::No) return Continue::No;
  }
  return flushWhenFull() ? Continue::Yes : Continue::No;
}

Continue Report::listScopes(const FileTask& task, std::vector<analyzer::LockScope>& scopes) {
  keepScopesSpanning(scopes, options_.minLines);
  summary_.scopes += scopes.size();
  if (scopes.empty()) return Continue::Yes;
  std::vector<analyzer::LockScope> findings;
  if (options_.maxLines) {
    findings = scopesLongerThan(scopes, *options_.maxLines);
    summary_.findings += findings.size();
  }
  // Text and JSON list only the findings of --max-lines; SARIF lists every scope, the findings
  // as warnings.
  const std::vector<analyzer::LockScope>& listed = options_.maxLines ? findings : scopes;
  switch (options_.format) {
    case OutputFormat::Text:
      for (const analyzer::LockScope* scope : byStartLine(listed)) {
        appendTextLine(pending_, task.displayPath, *scope, colour_);
        if (!flushWhenFull()) return Continue::No;
      }
      break;
    case OutputFormat::Json:
      if (listed.empty()) break;
      appendJsonLineStart(pending_, task.displayPath);
      for (size_t i = 0; i < listed.size(); ++i) {
        appendJsonLineScope(pending_, listed[i], i);
        if (!flushWhenFull()) return Continue::No;
      }
      appendJsonLineEnd(pending_);
      break;
    case OutputFormat::Sarif:
      for (const analyzer::LockScope* scope : byStartLine(scopes)) {
        const bool finding = options_.maxLines && spannedLines(*scope) > *options_.maxLines;
        sarif_->appendResult(pending_, task.root, task.relativePath(), *scope,
                             finding ? SarifLevel::Warning : SarifLevel::Note);
        if (!flushWhenFull()) return Continue::No;
      }
      break;
  }
  return Continue::Yes;
}

Continue Report::listLeaks(const FileTask& task, const std::vector<FoundLeak>& leaks) {
  summary_.findings += leaks.size();
  summary_.leaks += leaks.size();
  for (const FoundLeak& leak : leaks) {
    if (options_.format == OutputFormat::Sarif) {
      sarif_->appendLeak(pending_, task.root, task.relativePath(), leak);
    } else {
      appendLeakLine(pending_, task.displayPath, leak, colour_);
    }
    if (!flushWhenFull()) return Continue::No;
  }
  return Continue::Yes;
}

Continue Report::listFindings(const FileTask& task, const std::vector<FoundFinding>& findings) {
  summary_.findings += findings.size();
  for (const FoundFinding& finding : findings) {
    if (options_.format == OutputFormat::Sarif) {
      sarif_->appendFinding(pending_, task.root, task.relativePath(), finding);
    } else {
      appendFindingLine(pending_, task.displayPath, finding, colour_);
    }
    if (!flushWhenFull()) return Continue::No;
  }
  return Continue::Yes;
}

Continue Report::waiting(const Progress& progress) {
  if (platform::interrupted()) return Continue::No;
  if (!flush()) return Continue::No;
  const auto elapsed = Clock::now() - started_;
  if (!stderrIsTerminal_ || elapsed < kProgressDelay) return Continue::Yes;
  platform::writeStderr(
      progressLine(progress.files.load(), files_.size(), progress.bytes.load(), elapsed));
  progressShown_ = true;
  return Continue::Yes;
}

int Report::finish() {
  if (sarif_) sarif_->appendTail(pending_);
  flush();
  clearProgress();
  // The reader closed standard output: it had what it wanted, and nothing more is said.
  if (output_ == platform::WriteOutcome::Closed) return kExitClean;
  summary_.folderLinksSkipped = files_.folderLinksSkipped();
  if (stderrIsTerminal_) {
    summary_.elapsed = Clock::now() - started_;
    platform::writeStderr(summaryLine(summary_));
  } else if (files_.size() == 0 && summary_.folderLinksSkipped > 0) {
    // Nothing at all to analyze, and a link the user may have meant: say so even in a log.
    writeError("no Go files found; " + skippedLinksNote(summary_.folderLinksSkipped));
  }
  if (summary_.unreadable > 0 || output_ == platform::WriteOutcome::Failed) return kExitTrouble;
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

bool Report::flushWhenFull() {
  return pending_.size() < kFlushBytes || flush();
}

bool Report::flush() {
  if (output_ != platform::WriteOutcome::Written) return false;
  if (pending_.empty()) return true;
  if (stdoutIsTerminal_) clearProgress();  // the same terminal, most likely
  const platform::WriteResult written = platform::writeStdout(pending_);
  pending_.clear();
  output_ = written.outcome;
  if (output_ == platform::WriteOutcome::Failed) writeError(written.error);
  if (output_ == platform::WriteOutcome::Closed) clearProgress();
  return output_ == platform::WriteOutcome::Written;
}

}  // namespace varnel::scopes
