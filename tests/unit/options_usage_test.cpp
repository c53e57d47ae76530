// The usage text against a golden file written by hand from the lay-out
// rules, and the help re-flow on its own edge cases.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/options/usage.hpp"

namespace runner {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

TEST(Usage, MatchesGoldenText) {
  const std::string golden = read_file(std::string(TEST_DATA_DIR) + "/options/usage.txt");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(usage_text("brain_split"), golden);
}

// Independent of the golden file: after "Test Attributes:", four entries of
// four blanks, a marker between backticks and " - " right after it, each
// continued by lines indented by 23 or 24 blanks.
TEST(Usage, AttributeEntriesPutTheDashRightAfterTheMarker) {
  const std::string text = usage_text("brain_split");
  const std::string heading = "\nTest Attributes:\n\n";
  const auto at = text.find(heading);
  ASSERT_NE(at, std::string::npos);
  ASSERT_TRUE(text.ends_with("\n"));
  std::istringstream lines(text.substr(at + heading.size()));
  const std::regex entry("    `[^` ][^`]*` - [^ ].*");
  const std::regex continuation(" {23,24}[^ ].*");
  int entries = 0;
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    if (std::regex_match(line, entry)) {
      ++entries;
    } else {
      EXPECT_TRUE(entries > 0 && std::regex_match(line, continuation));
    }
  }
  EXPECT_EQ(entries, 4);
}

TEST(Usage, ProgramNameIsUsedAsReceived) {
  const std::string text = usage_text("C:\\bin\\x y.exe");
  EXPECT_TRUE(text.starts_with("Usage: C:\\bin\\x y.exe [OPTIONS] [FILTERS...]\n\nOptions:\n"));
}

TEST(WrapHelp, FillsLinesGreedily) {
  struct Case {
    std::string help;
    std::size_t width;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", 10, {}},
      {" \n\t \n", 10, {}},
      {"  a \t b  ", 10, {"a b"}},
      // Exactly the width fits; one more byte breaks.
      {"aaaa bbbbb", 10, {"aaaa bbbbb"}},
      {"aaaa bbbbbb", 10, {"aaaa", "bbbbbb"}},
      // An over-long word gets a line of its own, never split.
      {"a bbbbbbbbbbbbbbb c", 10, {"a", "bbbbbbbbbbbbbbb", "c"}},
      {"bbbbbbbbbbbbbbb", 10, {"bbbbbbbbbbbbbbb"}},
      // Every source line starts a new line; empty ones disappear.
      {"a\n\n   \nb c", 10, {"a", "b c"}},
      {"\n  first\nsecond  \n", 10, {"first", "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.help);
    EXPECT_EQ(wrap_help(c.help, c.width), c.lines);
  }
}

}  // namespace
}  // namespace runner
