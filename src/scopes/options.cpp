#include "scopes/options.h"

#include <algorithm>
#include <charconv>

namespace varnel::scopes {
namespace {

constexpr OptionSpec kOptions[] = {
#define OPTION(id, longName, shortName, valueName, help) \
  {OptionId::id, longName, shortName, valueName, help},
#include "scopes/options.def"
#undef OPTION
};

constexpr std::string_view kUsageHead =
    "usage: varnel-go-scopes [options] [PATH...]\n"
    "\n"
    "Prints where mutex-style locks are held in Go source files, one line per lock scope,\n"
    "PATH:LINE: RECEIVER LOCKTYPE held through line END (N lines), sorted by file and line.\n"
    "A PATH that is a file is analyzed; a folder is walked for .go files like the go command's\n"
    "./... pattern (folders named testdata or vendor and names starting with . or _ are\n"
    "skipped; links to folders are followed only with --follow). Without PATH, the current\n"
    "folder.\n"
    "\n"
    "options:\n";

constexpr std::string_view kUsageTail =
    "\n"
    "Exit status: 0 when the run is clean, 1 when --max-lines found a longer scope or --leaks\n"
    "or --check a finding, 2 for a usage error, a file that could not be read or a failing\n"
    "standard output.\n";

// The usage text's lines stay within this width; help texts wrap below their first line.
constexpr size_t kUsageWidth = 96;
constexpr size_t kHelpColumn = 20;

// The words an option with a fixed vocabulary accepts, and what each means.
template <typename Value>
struct Choice {
  std::string_view name;
  Value value;
};
constexpr Choice<OutputFormat> kFormats[] = {
    {"text", OutputFormat::Text}, {"json", OutputFormat::Json}, {"sarif", OutputFormat::Sarif}};
constexpr Choice<ColourChoice> kColours[] = {{"auto", ColourChoice::Automatic},
                                             {"always", ColourChoice::Always},
                                             {"never", ColourChoice::Never}};

// Sets `target` to the meaning of `word` among `choices`; returns a usage error or "".
template <typename Value, size_t N>
std::string setChoice(const Choice<Value> (&choices)[N], std::string_view word,
                      std::string_view option, Value& target) {
  std::string names;
  for (const Choice<Value>& choice : choices) {
    if (choice.name == word) {
      target = choice.value;
      return {};
    }
    names += (names.empty() ? "" : ", ") + std::string(choice.name);
  }
  return std::string(option) + ": not one of " + names + ": " + std::string(word);
}

std::optional<int64_t> parseCount(std::string_view text) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

// Appends `text` at `column`, broken at spaces so that no line passes kUsageWidth; the lines
// after the first start at `column` too.
void appendWrapped(std::string& out, std::string_view text, size_t column) {
  size_t lineLength = column;
  bool lineEmpty = true;
  while (!text.empty()) {
    const size_t wordEnd = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, wordEnd);
    text.remove_prefix(std::min(wordEnd + 1, text.size()));
    if (!lineEmpty && lineLength + 1 + word.size() > kUsageWidth) {
      out += '\n' + std::string(column, ' ');
      lineLength = column;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
    lineEmpty = false;
  }
  out += '\n';
}

const OptionSpec* findOption(std::string_view name) {
  for (const OptionSpec& option : kOptions) {
    if (option.longName == name || (!option.shortName.empty() && option.shortName == name)) {
      return &option;
    }
  }
  return nullptr;
}

// Sets what `option` (with `value` when it takes one) asks for; returns a usage error or "".
std::string apply(const OptionSpec& option, std::string_view value, Options& options) {
  const std::string given = std::string(option.longName) + ": ";
  switch (option.id) {
    case OptionId::Format:
      return setChoice(kFormats, value, option.longName, options.format);
    case OptionId::Json:
      options.format = OutputFormat::Json;
      return {};
    case OptionId::MinLines:
    case OptionId::MaxLines:
      if (const auto count = parseCount(value)) {
        if (option.id == OptionId::MinLines) options.minLines = *count;
        if (option.id == OptionId::MaxLines) options.maxLines = *count;
        return {};
      }
      return given + "not a count of lines: " + std::string(value);
    case OptionId::Leaks:
      options.listing = Listing::Leaks;
      return {};
    case OptionId::Check:
      options.listing = Listing::Checks;
      options.checks = {};
      if (value.empty()) {
        options.checks = package::FindingKinds::all();
        return {};
      }
      for (size_t at = 0; at <= value.size();) {
        const size_t comma = std::min(value.find(',', at), value.size());
        const std::string_view name = value.substr(at, comma - at);
        const std::optional<package::FindingKind> kind = package::findingKindNamed(name);
        if (!kind) {
          std::string names;
          for (const package::FindingKindRow& row : package::kFindingKinds)
            names += (names.empty() ? "" : ", ") + std::string(row.name);
          return given + "not one of " + names + ": " + std::string(name);
        }
        options.checks.add(*kind);
        at = comma + 1;
      }
      return {};
    case OptionId::Fix:
    case OptionId::Diff: {
      const FixMode mode = option.id == OptionId::Fix ? FixMode::Apply : FixMode::Diff;
      if (options.fixes != FixMode::None && options.fixes != mode)
        return "--fix changes the files and --diff changes nothing: give one of them";
      options.fixes = mode;
      return {};
    }
    case OptionId::SyntaxErrors:
      options.listing = Listing::SyntaxErrors;
      return {};
    case OptionId::Jobs:
      if (const auto count = parseCount(value); count && *count >= 1 && *count <= kMaxJobs) {
        options.jobs = static_cast<unsigned>(*count);
        return {};
      }
      return given + "not a number from 1 to " + std::to_string(kMaxJobs) + ": " +
             std::string(value);
    case OptionId::Follow:
      options.links = FolderLinks::Followed;
      return {};
    case OptionId::All:
      options.skip = SkipRules::None;
      return {};
    case OptionId::Color:
      return setChoice(kColours, value, option.longName, options.colour);
    case OptionId::Help:
      options.action = Action::PrintHelp;
      return {};
    case OptionId::Version:
      options.action = Action::PrintVersion;
      return {};
  }
  return {};
}

// --fix and --diff are checks: of every kind unless --check names some.
std::string checkFixes(Options& options) {
  if (options.fixes == FixMode::None) return {};
  const std::string_view name = options.fixes == FixMode::Apply ? "--fix" : "--diff";
  if (options.listing == Listing::Leaks || options.listing == Listing::SyntaxErrors)
    return std::string(name) + " fixes the lock findings: it does not go with --leaks or --syntax-errors";
  if (options.fixes == FixMode::Diff && options.format != OutputFormat::Text)
    return "--diff prints a diff: it does not go with --format or --json";
  if (options.listing != Listing::Checks) {
    options.listing = Listing::Checks;
    options.checks = package::FindingKinds::all();
  }
  return {};
}

// The options that only mean something for a list of scopes.
std::string checkListing(const Options& options) {
  if (options.listing == Listing::Leaks || options.listing == Listing::Checks) {
    const std::string_view name = options.listing == Listing::Leaks ? "--leaks" : "--check";
    if (options.format == OutputFormat::Json) {
      return std::string(name) + " prints text lines or a SARIF log: it does not go with --json";
    }
    if (options.minLines != 0 || options.maxLines) {
      return std::string(name) +
             " lists no scopes: it does not go with --min-lines or --max-lines";
    }
    return {};
  }
  if (options.listing != Listing::SyntaxErrors) return {};
  if (options.format != OutputFormat::Text) {
    return "--syntax-errors prints text lines only: it does not go with --format or --json";
  }
  if (options.minLines != 0 || options.maxLines) {
    return "--syntax-errors lists no scopes: it does not go with --min-lines or --max-lines";
  }
  return {};
}

}  // namespace

std::span<const OptionSpec> optionTable() {
  return kOptions;
}

std::string optionSynopsis(const OptionSpec& option) {
  // Built piece by piece: " " + std::string(...) makes g++ 12 at -O3 warn (-Wrestrict) about
  // a copy inside std::string that cannot overlap.
  std::string value;
  if (!option.valueName.empty()) {
    if (!option.valueOptional()) value = ' ';
    value += option.valueName;
  }
  std::string synopsis = std::string(option.longName) + value;
  if (!option.shortName.empty() && !option.valueOptional())
    synopsis += ", " + std::string(option.shortName) + value;
  return synopsis;
}

std::string usageText() {
  std::string text(kUsageHead);
  for (const OptionSpec& option : kOptions) {
    const std::string synopsis = "  " + optionSynopsis(option);
    text += synopsis;
    // A synopsis too long for its column puts the help on the next line.
    if (synopsis.size() + 2 > kHelpColumn) {
      text += "\n" + std::string(kHelpColumn, ' ');
    } else {
      text += std::string(kHelpColumn - synopsis.size(), ' ');
    }
    appendWrapped(text, option.help, kHelpColumn);
  }
  text += kUsageTail;
  return text;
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
    // A value comes attached ("--name=VALUE", "-jVALUE") or as the next argument.
    std::string_view name = argument;
    std::optional<std::string_view> attached;
    if (argument.starts_with("--")) {
      if (const size_t equals = argument.find('='); equals != argument.npos) {
        name = argument.substr(0, equals);
        attached = argument.substr(equals + 1);
      }
    } else if (argument.size() > 2) {
      name = argument.substr(0, 2);
      attached = argument.substr(2);
    }
    const OptionSpec* option = findOption(name);
    if (option == nullptr || (attached && option->valueName.empty() && !name.starts_with("--"))) {
      return fail("unknown option: " + std::string(argument));
    }
    std::string_view value;
    if (option->valueOptional()) {
      value = attached.value_or(std::string_view{});
      if (attached && value.empty())
        return fail("option " + std::string(option->longName) + " needs a value after '='");
    } else if (option->valueName.empty()) {
      if (attached) return fail("option " + std::string(option->longName) + " takes no value");
    } else if (attached) {
      value = *attached;
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      return fail("option " + std::string(option->longName) + " needs a value (" +
                  std::string(option->valueName) + ")");
    }
    if (std::string error = apply(*option, value, options); !error.empty()) return fail(error);
  }
  if (std::string error = checkFixes(options); !error.empty()) return fail(error);
  if (std::string error = checkListing(options); !error.empty()) return fail(error);
  return parsed;
}

}  // namespace varnel::scopes
