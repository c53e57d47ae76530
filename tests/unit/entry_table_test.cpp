// The brain_split table: two rows in name order whose spans point at the
// declarations of their test bodies in suite/brain_split.cpp, sharing every
// other field.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/test_table.hpp"

namespace {

std::vector<std::string> suite_lines() {
  std::ifstream in(SOURCE_ROOT "/suite/brain_split.cpp");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(EntryTable, RowsAreSortedByName) {
  const auto table = brain_split::test_table();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].name.text, "broker_survives_brain_kill_and_respawns_it");
  EXPECT_EQ(table[1].name.text, "seed_anchor_survives_brain_cycle");
  EXPECT_LT(table[0].name.text, table[1].name.text);
}

TEST(EntryTable, SpansPointAtTheTestBodyDeclarations) {
  const auto lines = suite_lines();
  ASSERT_FALSE(lines.empty());
  for (const runner::TestCase& row : brain_split::test_table()) {
    const std::string& name = row.name.text;
    ASSERT_GE(row.start_line, 1u);
    ASSERT_LE(row.start_line, lines.size()) << name;
    const std::string& line = lines[row.start_line - 1];
    EXPECT_EQ(line.substr(row.start_col - 1, name.size()), name) << name << " at " << row.start_line;
    // The declaration of the body without arguments, not the scenario taking
    // DaemonOps and not a call.
    EXPECT_EQ(line, "void " + name + "() {") << name;
    EXPECT_EQ(row.end_line, row.start_line);
    EXPECT_EQ(row.end_col - row.start_col, name.size());
  }
}

TEST(EntryTable, RowsShareEveryOtherField) {
  for (const runner::TestCase& row : brain_split::test_table()) {
    EXPECT_EQ(row.name.alignment, runner::NameAlignment::none);
    EXPECT_FALSE(row.ignore);
    EXPECT_FALSE(row.ignore_message);
    EXPECT_EQ(row.source_path, "suite/brain_split.cpp");
    EXPECT_EQ(row.panic_expectation, runner::PanicExpectation::no());
    EXPECT_FALSE(row.compile_fail);
    EXPECT_FALSE(row.compile_only);
    EXPECT_EQ(row.origin, runner::TestOrigin::integration);
    EXPECT_TRUE(std::holds_alternative<runner::TestFn>(row.body));
    EXPECT_NE(std::get<runner::TestFn>(row.body), nullptr);
  }
}

}  // namespace
