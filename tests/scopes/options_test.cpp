#include "scopes/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnel::scopes {
namespace {

ParsedArguments parse(std::vector<std::string_view> arguments) {
  return parseArguments(arguments, 4);
}

TEST(Options, Defaults) {
  const ParsedArguments parsed = parse({});
  EXPECT_EQ(parsed.usageError, "");
  EXPECT_EQ(parsed.options.action, Action::analyse);
  EXPECT_TRUE(parsed.options.paths.empty());
  EXPECT_EQ(parsed.options.format, OutputFormat::text);
  EXPECT_EQ(parsed.options.skip, SkipRules::goCommand);
  EXPECT_EQ(parsed.options.minLines, 0);
  EXPECT_EQ(parsed.options.jobs, 4u);
  EXPECT_EQ(parseArguments({}, 0).options.jobs, 1u);  // core count unknown
}

TEST(Options, ValuesPathsAndTheEndOfOptions) {
  const ParsedArguments parsed =
      parse({"a", "--json", "--jobs=3", "--min-lines", "10", "--all", "-", "--", "--json", "b"});
  EXPECT_EQ(parsed.usageError, "");
  EXPECT_EQ(parsed.options.paths, (std::vector<std::string>{"a", "-", "--json", "b"}));
  EXPECT_EQ(parsed.options.format, OutputFormat::json);
  EXPECT_EQ(parsed.options.skip, SkipRules::none);
  EXPECT_EQ(parsed.options.minLines, 10);
  EXPECT_EQ(parsed.options.jobs, 3u);
  EXPECT_EQ(parse({"-j", "1024"}).options.jobs, 1024u);
  EXPECT_EQ(parse({"--help", "x"}).options.action, Action::printHelp);
  EXPECT_EQ(parse({"--version"}).options.action, Action::printVersion);
}

TEST(Options, UsageErrors) {
  const std::vector<std::string_view> wrong[] = {
      {"--jobs", "0"},
      {"--jobs", "1025"},
      {"--jobs", "2x"},
      {"--jobs", ""},
      {"--jobs"},
      {"--min-lines", "-1"},
      {"--min-lines", "+1"},
      {"--min-lines", "99999999999999999999"},
      {"--all=1"},
      {"-x"},
      {"--jsonx"},
  };
  for (const auto& arguments : wrong) {
    EXPECT_NE(parse(arguments).usageError, "") << arguments[0];
  }
}

}  // namespace
}  // namespace varnel::scopes
