#include "scopes/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace varnel::scopes {
namespace {

ParsedArguments parse(std::vector<std::string_view> arguments) {
  return parseArguments(arguments, 4);
}

TEST(Options, Defaults) {
  const ParsedArguments parsed = parse({});
  EXPECT_EQ(parsed.usageError, "");
  EXPECT_EQ(parsed.options.action, Action::Analyze);
  EXPECT_TRUE(parsed.options.paths.empty());
  EXPECT_EQ(parsed.options.format, OutputFormat::Text);
  EXPECT_EQ(parsed.options.listing, Listing::Scopes);
  EXPECT_EQ(parsed.options.colour, ColourChoice::Automatic);
  EXPECT_EQ(parsed.options.skip, SkipRules::GoCommand);
  EXPECT_EQ(parsed.options.links, FolderLinks::Skipped);
  EXPECT_EQ(parsed.options.minLines, 0);
  EXPECT_EQ(parsed.options.maxLines, std::nullopt);
  EXPECT_EQ(parsed.options.jobs, 4u);
  EXPECT_EQ(parseArguments({}, 0).options.jobs, 1u);  // core count unknown
}

TEST(Options, ValuesPathsAndTheEndOfOptions) {
  const ParsedArguments parsed = parse(
      {"a", "--json", "--jobs=3", "--min-lines", "10", "--all", "-L", "-", "--", "--json", "b"});
  EXPECT_EQ(parsed.usageError, "");
  EXPECT_EQ(parsed.options.paths, (std::vector<std::string>{"a", "-", "--json", "b"}));
  EXPECT_EQ(parsed.options.format, OutputFormat::Json);
  EXPECT_EQ(parsed.options.skip, SkipRules::None);
  EXPECT_EQ(parsed.options.links, FolderLinks::Followed);
  EXPECT_EQ(parsed.options.minLines, 10);
  EXPECT_EQ(parsed.options.jobs, 3u);
  EXPECT_EQ(parse({"--help", "x"}).options.action, Action::PrintHelp);
  EXPECT_EQ(parse({"-h"}).options.action, Action::PrintHelp);
  EXPECT_EQ(parse({"--version"}).options.action, Action::PrintVersion);
  EXPECT_EQ(parse({"--follow"}).options.links, FolderLinks::Followed);
  EXPECT_EQ(parse({"--syntax-errors"}).options.listing, Listing::SyntaxErrors);
  EXPECT_EQ(parse({"--max-lines", "0"}).options.maxLines, 0);
  EXPECT_EQ(parse({"--max-lines=40"}).options.maxLines, 40);
}

TEST(Options, AShortOptionTakesItsValueAttachedOrNext) {
  for (const auto& arguments : std::vector<std::vector<std::string_view>>{
           {"-j4"}, {"-j", "4"}, {"--jobs=4"}, {"--jobs", "4"}}) {
    const ParsedArguments parsed = parseArguments(arguments, 1);
    EXPECT_EQ(parsed.usageError, "") << arguments[0];
    EXPECT_EQ(parsed.options.jobs, 4u) << arguments[0];
  }
  EXPECT_EQ(parse({"-j1024"}).options.jobs, 1024u);
}

TEST(Options, Vocabularies) {
  const struct {
    std::string_view argument;
    OutputFormat format;
  } formats[] = {{"--format=text", OutputFormat::Text},
                 {"--format=json", OutputFormat::Json},
                 {"--format=sarif", OutputFormat::Sarif},
                 {"--json", OutputFormat::Json}};
  for (const auto& c : formats) EXPECT_EQ(parse({c.argument}).options.format, c.format);
  EXPECT_EQ(parse({"--format", "sarif"}).options.format, OutputFormat::Sarif);
  const struct {
    std::string_view argument;
    ColourChoice colour;
  } colours[] = {{"--color=auto", ColourChoice::Automatic},
                 {"--color=always", ColourChoice::Always},
                 {"--color=never", ColourChoice::Never}};
  for (const auto& c : colours) EXPECT_EQ(parse({c.argument}).options.colour, c.colour);
}

TEST(Options, UsageErrors) {
  const std::vector<std::string_view> wrong[] = {
      {"--jobs", "0"},
      {"--jobs", "1025"},
      {"--jobs", "2x"},
      {"--jobs", ""},
      {"--jobs"},
      {"-j"},
      {"-j0"},
      {"--min-lines", "-1"},
      {"--min-lines", "+1"},
      {"--min-lines", "99999999999999999999"},
      {"--max-lines", "-1"},
      {"--max-lines"},
      {"--format", "xml"},
      {"--format"},
      {"--color", "yes"},
      {"--color"},
      {"--all=1"},
      {"--follow=yes"},
      {"-Lx"},
      {"-x"},
      {"--jsonx"},
      {"--colour=always"},
      {"--syntax-errors", "--json"},
      {"--syntax-errors", "--format=sarif"},
      {"--syntax-errors", "--max-lines", "3"},
      {"--syntax-errors", "--min-lines", "3"},
  };
  for (const auto& arguments : wrong) {
    EXPECT_NE(parse(arguments).usageError, "") << arguments[0] << " " << arguments.back();
  }
  EXPECT_EQ(parse({"--format", "xml"}).usageError, "--format: not one of text, json, sarif: xml");
  EXPECT_EQ(parse({"--jobs"}).usageError, "option --jobs needs a value (N)");
  EXPECT_EQ(parse({"--json=yes"}).usageError, "option --json takes no value");
}

TEST(Options, UsageTextListsEveryOptionOnce) {
  const std::string usage = usageText();
  for (const OptionSpec& option : optionTable()) {
    // The help follows on the same line, or on the next when the synopsis is long.
    const std::string synopsis = "\n  " + optionSynopsis(option);
    const size_t at = usage.find(synopsis + " ") != std::string::npos ? usage.find(synopsis + " ")
                                                                      : usage.find(synopsis + "\n");
    EXPECT_NE(at, std::string::npos) << synopsis;
    EXPECT_EQ(usage.find(synopsis + (usage[at + synopsis.size()] == ' ' ? " " : "\n")),
              usage.rfind(synopsis + (usage[at + synopsis.size()] == ' ' ? " " : "\n")))
        << synopsis;
    EXPECT_TRUE(parse({option.longName}).usageError.find("unknown") == std::string::npos);
  }
  for (size_t at = 0, next; at < usage.size(); at = next + 1) {
    next = usage.find('\n', at);
    EXPECT_LE(next - at, 96u) << usage.substr(at, next - at);
  }
}

// The README's table of options, in markdown: one row per row of options.def, in its order.
std::string optionsTableInMarkdown() {
  std::string table = "| option | effect |\n|---|---|\n";
  for (const OptionSpec& option : optionTable()) {
    std::string value;  // piece by piece: " " + std::string(...) trips g++ 12's -Wrestrict at -O3
    if (!option.valueName.empty()) {
      if (!option.valueOptional()) value = ' ';
      value += option.valueName;
    }
    table += "| `" + std::string(option.longName) + value + "`";
    if (!option.shortName.empty()) table += ", `" + std::string(option.shortName) + value + "`";
    table += " | " + std::string(option.help) + " |\n";
  }
  return table;
}

TEST(Options, TheReadmeTableIsTheTable) {
  std::ifstream in(VARNEL_README, std::ios::binary);
  ASSERT_TRUE(in) << VARNEL_README;
  const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string table = optionsTableInMarkdown();
  EXPECT_NE(readme.find(table), std::string::npos)
      << "The README's table of varnel-go-scopes options must read:\n"
      << table;
}

}  // namespace
}  // namespace varnel::scopes
