// The rows of a suite: the table with the registered tests merged in by name,
// and the start-up error for a name used more than once.
#include "runner/select/suite_rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace runner {
namespace {

// Checks how suite_rows merges registered tests into a table, and the text duplicate_name_errors
// gives for repeated names. placed_row() makes rows that differ in name and source place, and
// places() reduces merged rows to name and path:line, so rows of the same name can be told apart.
// The error cases pass their rows in directly, without a merge, and compare the whole text,
// columns included.
TestCase placed_row(std::string name, std::string path = "t.cpp", std::uint64_t line = 1,
                    std::uint64_t col = 1) {
  TestCase test;
  test.name.text = std::move(name);
  test.source_path = std::move(path);
  test.start_line = line;
  test.start_col = col;
  return test;
}

using Places = std::vector<std::pair<std::string, std::string>>;  // name, path:line

Places places(const std::vector<TestCase>& rows) {
  Places out;
  for (const TestCase& test : rows) {
    out.emplace_back(test.name.text, test.source_path + ":" + std::to_string(test.start_line));
  }
  return out;
}

TEST(SuiteRows, RegisteredRowsGoByNameIntoTheTable) {
  struct Case {
    std::string label;
    std::vector<TestCase> table;
    std::vector<TestCase> registered;
    Places expected;
  };
  // Registered rows are given out of order on purpose, since they must be sorted before merging.
  // By bytes, "B" (0x42) comes before "a b" (0x61), then "b" (0x62), then the name starting with
  // 0xC3. In the unsorted table, a and c both sort before its first row d, so they go ahead of it,
  // and b stays behind d.
  const std::vector<Case> cases = {
      {"table alone is kept as it is",
       {placed_row("b"), placed_row("a")},
       {},
       {{"b", "t.cpp:1"}, {"a", "t.cpp:1"}}},
      {"registered alone are sorted by bytes",
       {},
       {placed_row("b"), placed_row("B"), placed_row("\xc3\xa9"), placed_row("a b")},
       {{"B", "t.cpp:1"}, {"a b", "t.cpp:1"}, {"b", "t.cpp:1"}, {"\xc3\xa9", "t.cpp:1"}}},
      {"merged into a sorted table",
       {placed_row("b", "table.cpp"), placed_row("d", "table.cpp")},
       {placed_row("e"), placed_row("a"), placed_row("c")},
       {{"a", "t.cpp:1"}, {"b", "table.cpp:1"}, {"c", "t.cpp:1"}, {"d", "table.cpp:1"}, {"e", "t.cpp:1"}}},
      {"an unsorted table keeps its own order",
       {placed_row("d", "table.cpp"), placed_row("b", "table.cpp")},
       {placed_row("c"), placed_row("a")},
       {{"a", "t.cpp:1"}, {"c", "t.cpp:1"}, {"d", "table.cpp:1"}, {"b", "table.cpp:1"}}},
      {"same name: table first, then registered by place",
       {placed_row("x", "table.cpp", 9)},
       {placed_row("x", "b.cpp", 1), placed_row("x", "a.cpp", 7), placed_row("x", "a.cpp", 3)},
       {{"x", "table.cpp:9"}, {"x", "a.cpp:3"}, {"x", "a.cpp:7"}, {"x", "b.cpp:1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(places(suite_rows(c.table, c.registered)), c.expected);
  }
}

TEST(SuiteRows, DuplicateNamesNameEveryPlace) {
  struct Case {
    std::string label;
    std::vector<TestCase> rows;
    std::string expected;
  };
  // Names are reported in sorted order, k before z although z comes first in the rows. The places
  // of one name keep row order instead: w.cpp stays last because its row is last. Commas separate
  // the places, with "and" before the final one. "a" and "ab" are different names, so a shared
  // beginning is no duplicate.
  const std::vector<Case> cases = {
      {"unique names", {placed_row("a"), placed_row("b"), placed_row("ab")}, ""},
      {"a name used twice",
       {placed_row("a", "x.cpp", 3, 15), placed_row("b"), placed_row("a", "y.cpp", 8, 20)},
       "error: duplicate test name `a`: declared at x.cpp:3:15 and y.cpp:8:20\n"},
      {"three times, and a second name, in name order",
       {placed_row("z", "x.cpp", 1, 1), placed_row("k", "k.cpp", 2, 2), placed_row("z", "x.cpp", 5, 1),
        placed_row("k", "k.cpp", 4, 4), placed_row("z", "w.cpp", 9, 1)},
       "error: duplicate test name `k`: declared at k.cpp:2:2 and k.cpp:4:4\n"
       "error: duplicate test name `z`: declared at x.cpp:1:1, x.cpp:5:1 and w.cpp:9:1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // No duplicates means an empty string, so the result doubles as the check for an error.
    EXPECT_EQ(duplicate_name_errors(c.rows), c.expected);
  }
}

}  // namespace
}  // namespace runner
