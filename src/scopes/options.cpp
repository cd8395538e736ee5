#include "scopes/options.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace varnel::scopes {
namespace {

constexpr std::string_view kUsage =
    "usage: varnel-go-scopes [options] [PATH...]\n"
    "\n"
    "Prints where mutex-style locks are held in Go source files: one line per lock scope,\n"
    "PATH:START-END: RECEIVER LOCKTYPE, sorted by file and start line. A PATH that is a file is\n"
    "analysed; a folder is walked for .go files like the go command's ./... pattern (folders\n"
    "named testdata or vendor and names starting with . or _ are skipped; symbolic links to\n"
    "folders are not followed). Without PATH, the current folder.\n"
    "\n"
    "options:\n"
    "  --json            one JSON line per file with scopes: {\"file\":PATH,\"scopes\":[...]}\n"
    "  --min-lines N     only scopes spanning at least N lines\n"
    "  --jobs N, -j N    analyse on N threads (default: the number of cores)\n"
    "  --all             walk the names the go command skips as well\n"
    "  --help, -h        print this help\n"
    "  --version         print the version\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when some could not be, 2 for a usage error.\n";

std::optional<int64_t> parseCount(std::string_view text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string_view usageText() {
  return kUsage;
}

ParsedArguments parseArguments(std::span<const std::string_view> arguments, unsigned defaultJobs) {
  ParsedArguments parsed;
  Options& options = parsed.options;
  options.jobs = defaultJobs == 0 ? 1 : std::min(defaultJobs, kMaxJobs);
  auto fail = [&](std::string message) {
    parsed.usageError = std::move(message);
    return parsed;
  };

  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (optionsEnded || argument == "-" || !argument.starts_with("-")) {
      options.paths.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // An option with a value takes it from "--name=VALUE" or from the next argument.
    std::string_view name = argument;
    std::optional<std::string_view> attached;
    if (const size_t equals = argument.find('=');
        argument.starts_with("--") && equals != argument.npos) {
      name = argument.substr(0, equals);
      attached = argument.substr(equals + 1);
    }
    auto value = [&]() -> std::optional<std::string_view> {
      if (attached) return attached;
      if (i + 1 < arguments.size()) return arguments[++i];
      return std::nullopt;
    };
    auto flag = [&](auto apply) {
      if (attached) return false;
      apply();
      return true;
    };

    if (name == "--json") {
      if (!flag([&] { options.format = OutputFormat::json; })) {
        return fail("option --json takes no value");
      }
    } else if (name == "--all") {
      if (!flag([&] { options.skip = SkipRules::none; }))
        return fail("option --all takes no value");
    } else if (name == "--help" || name == "-h") {
      if (!flag([&] { options.action = Action::printHelp; })) {
        return fail("option --help takes no value");
      }
    } else if (name == "--version") {
      if (!flag([&] { options.action = Action::printVersion; })) {
        return fail("option --version takes no value");
      }
    } else if (name == "--min-lines") {
      const auto text = value();
      if (!text) return fail("option --min-lines needs a number");
      const auto count = parseCount(*text);
      if (!count) return fail("--min-lines: not a count of lines: " + std::string(*text));
      options.minLines = *count;
    } else if (name == "--jobs" || name == "-j") {
      const auto text = value();
      if (!text) return fail("option --jobs needs a number");
      const auto count = parseCount(*text);
      if (!count || *count < 1 || *count > kMaxJobs) {
        return fail("--jobs: not a number from 1 to " + std::to_string(kMaxJobs) + ": " +
                    std::string(*text));
      }
      options.jobs = static_cast<unsigned>(*count);
    } else {
      return fail("unknown option: " + std::string(argument));
    }
  }
  return parsed;
}

}  // namespace varnel::scopes
