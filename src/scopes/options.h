// The command line of varnel-go-scopes: what to analyse and how to print it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::scopes {

enum class Action { analyse, printHelp, printVersion };
enum class OutputFormat { text, json };
// Which names below a PATH are walked: the go command's ./... rules, or everything.
enum class SkipRules { goCommand, none };

inline constexpr unsigned kMaxJobs = 1024;

struct Options {
  Action action = Action::analyse;
  // The PATHs as given; empty means the current folder, printed without a "./" prefix.
  std::vector<std::string> paths;
  OutputFormat format = OutputFormat::text;
  SkipRules skip = SkipRules::goCommand;
  int64_t minLines = 0;  // only scopes spanning at least this many lines
  unsigned jobs = 1;
};

struct ParsedArguments {
  Options options;
  std::string usageError;  // not empty: the arguments are not a valid command line
};

// Parses the arguments after the program name. `defaultJobs` is the number of cores.
ParsedArguments parseArguments(std::span<const std::string_view> arguments, unsigned defaultJobs);

// The text printed for --help, and after a usage error.
std::string_view usageText();

}  // namespace varnel::scopes
