// The command line of varnel-go-scopes: what to analyze and how to print it. The options
// themselves are listed once, in options.def.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/findings.h"

namespace varnel::scopes {

enum class OptionId {
#define OPTION(id, longName, shortName, valueName, Help) id,
#include "scopes/options.def"
#undef OPTION
};

// One row of options.def.
struct OptionSpec {
  OptionId id;
  std::string_view longName;   // "--jobs"
  std::string_view shortName;  // "-j", or empty
  // "N", or empty for a flag; "[=VALUE]" for a flag that may have a value attached.
  std::string_view valueName;

  bool valueOptional() const { return valueName.starts_with("[="); }
  std::string_view help;
};

// The rows of options.def, in its order.
std::span<const OptionSpec> optionTable();

enum class Action { Analyze, PrintHelp, PrintVersion };
enum class OutputFormat { Text, Json, Sarif };
// What a run lists: the lock scopes, the lock leaks, the lock findings across packages, or the
// files that do not parse cleanly.
enum class Listing { Scopes, Leaks, Checks, SyntaxErrors };
enum class ColourChoice { Automatic, Always, Never };
// With the checks: whether the findings' quick fixes are applied in place (--fix), printed as a
// diff (--diff), or neither.
enum class FixMode { None, Apply, Diff };
// Which names below a PATH are walked: the go command's ./... rules, or everything.
enum class SkipRules { GoCommand, None };
// Whether the walk enters folders reached through a link (a symbolic link or a junction).
enum class FolderLinks { Skipped, Followed };

inline constexpr unsigned kMaxJobs = 1024;

struct Options {
  Action action = Action::Analyze;
  // The PATHs as given; empty means the current folder, printed without a "./" prefix.
  std::vector<std::string> paths;
  OutputFormat format = OutputFormat::Text;
  Listing listing = Listing::Scopes;
  ColourChoice colour = ColourChoice::Automatic;
  SkipRules skip = SkipRules::GoCommand;
  FolderLinks links = FolderLinks::Skipped;
  int64_t minLines = 0;             // only scopes spanning at least this many lines
  std::optional<int64_t> maxLines;  // scopes spanning more lines are findings
  package::FindingKinds checks;     // with Listing::Checks: the kinds listed
  FixMode fixes = FixMode::None;    // with Listing::Checks
  unsigned jobs = 1;
};

struct ParsedArguments {
  Options options;
  std::string usageError;  // not empty: the arguments are not a valid command line
};

// Parses the arguments after the program name. `defaultJobs` is the number of cores.
ParsedArguments parseArguments(std::span<const std::string_view> arguments, unsigned defaultJobs);

// The text printed for --help, and after a usage error.
std::string usageText();

// How an option is spelled in the usage text: "--jobs N, -j N".
std::string optionSynopsis(const OptionSpec& option);

}  // namespace varnel::scopes
