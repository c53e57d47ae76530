// The list of the runner's environment variables is complete (every
// TESTRUN_ name in the runner's sources is on it) and the table in the
// runner's manual page (docs/runner.md) is exactly that list.
#include "runner/core/environment_variables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> listed_names() {
  std::set<std::string> names;
  for (const auto& variable : runner::RUNNER_ENVIRONMENT) names.emplace(variable.name);
  return names;
}

TEST(EnvironmentVariables, EveryVariableTheRunnerReadsIsListed) {
  const std::regex name_pattern("TESTRUN_[A-Z_]*[A-Z]");
  // The registration macros share the prefix but are no variables.
  const std::regex macro_pattern("#define (TESTRUN_[A-Z_]*[A-Z])");
  std::set<std::string> used;
  std::set<std::string> macros;
  std::string sources;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SOURCE_ROOT "/runner")) {
    const auto extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".hpp") continue;
    const std::string text = read_text(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), name_pattern), end; it != end; ++it) {
      used.insert(it->str());
    }
    for (std::sregex_iterator it(text.begin(), text.end(), macro_pattern), end; it != end; ++it) {
      macros.insert((*it)[1].str());
    }
    sources += text;
  }
  ASSERT_FALSE(used.empty());
  ASSERT_FALSE(macros.empty());
  for (const std::string& macro : macros) used.erase(macro);
  // Variables named by the test systems that start a run keep their own
  // names; each is read somewhere in the runner.
  std::set<std::string> listed;
  for (const std::string& name : listed_names()) {
    if (name.starts_with("TESTRUN_")) {
      listed.insert(name);
    } else {
      EXPECT_NE(sources.find("\"" + name + "\""), std::string::npos) << name << " is read nowhere";
    }
  }
  EXPECT_EQ(used, listed);
}

TEST(EnvironmentVariables, ManualTableIsTheList) {
  std::string expected = "| variable | role | default |\n|---|---|---|\n";
  for (const auto& variable : runner::RUNNER_ENVIRONMENT) {
    expected += "| `" + std::string(variable.name) + "` | " + std::string(variable.role) + " | " +
                std::string(variable.default_value) + " |\n";
  }
  const std::string manual = read_text(SOURCE_ROOT "/docs/runner.md");
  const std::string heading = "## Environment variables\n\n";
  const auto at = manual.find(heading);
  ASSERT_NE(at, std::string::npos) << "docs/runner.md has no environment variable section";
  const std::string table = manual.substr(at + heading.size(), expected.size());
  EXPECT_EQ(table, expected) << "the table in docs/runner.md should read:\n" << expected;
  // A row the list no longer has must not linger under the table.
  const std::string after = manual.substr(std::min(manual.size(), at + heading.size() + expected.size()));
  EXPECT_FALSE(after.starts_with("|")) << "docs/runner.md's table has rows beyond the list:\n"
                                       << after.substr(0, after.find("\n\n"));
}

}  // namespace
