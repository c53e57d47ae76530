#include "platform/windows_command_line.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PlatformWindowsCommandLine, QuotingTable) {
  const struct {
    std::string argument;
    std::string quoted;
  } cases[] = {
      {"plain", "plain"},
      {"a\\b", "a\\b"},              // backslashes not before a quote stay as they are
      {"trailing\\", "trailing\\"},  // no quotes around it: nothing to escape
      {"", "\"\""},                  // empty: must still be an argument
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"line\nfeed", "\"line\nfeed\""},
      {"v\vt", "\"v\vt\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      {"end \\", "\"end \\\\\""},  // trailing backslash doubled before the closing quote
      {"end \\\\", "\"end \\\\\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},        // one backslash before a quote: 2n+1
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},  // two backslashes before a quote: 2n+1
      {"\\\\server\\share\\ x", "\"\\\\server\\share\\ x\""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::quote_windows_argument(c.argument), c.quoted) << c.argument;
}

TEST(PlatformWindowsCommandLine, ArgumentsJoinedByBlanks) {
  EXPECT_EQ(platform::windows_command_line({"C:\\Program Files\\x.exe", "", "a b", "c"}),
            "\"C:\\Program Files\\x.exe\" \"\" \"a b\" c");
  EXPECT_EQ(platform::windows_command_line({}), "");
}

}  // namespace
