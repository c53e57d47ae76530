// Selection passes over a small table and the run list built from them.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runner/select/select.hpp"

namespace runner {
namespace {

// Checks select_tests and prepare_run_list by comparing their results with expected lists. Rows
// built by row() go through the function under test, then picked() or view() reduces the result to
// the fields the expectations name, so that a plain == compares them. The selection cases share
// one six-row table and rely on its order, while the run list tests build their own rows. The last
// test chains both functions under the same options.
const std::string BROKER = "broker_survives_brain_kill_and_respawns_it";
const std::string SEED_ANCHOR = "seed_anchor_survives_brain_cycle";

// A benchmark row gets a BenchFn built from nullptr, so it can be selected and listed but has
// nothing to call. Other rows keep the body of a default TestCase.
TestCase row(std::string name, bool ignore = false, PanicExpectation panic = PanicExpectation::no(),
             bool benchmark = false) {
  TestCase test;
  test.name.text = std::move(name);
  test.ignore = ignore;
  test.panic_expectation = std::move(panic);
  if (benchmark) test.body = BenchFn{nullptr};
  return test;
}

// The suite's two rows followed by one row of each other kind.
const std::vector<TestCase>& table() {
  // Built on the first call and shared by the selection cases, which count shard positions in it
  // from 0, so moving or adding a row changes their expectations. The last row is both ignored and
  // expected to panic, which lets the cases combine those two passes.
  static const std::vector<TestCase> rows = {
      row(BROKER),
      row(SEED_ANCHOR),
      row("ignored_case", true),
      row("panics_case", false, PanicExpectation::yes_with_message("boom")),
      row("bench_case", false, PanicExpectation::no(), true),
      row("panics_plain", true, PanicExpectation::yes()),
  };
  return rows;
}

using Picked = std::vector<std::pair<std::string, bool>>;  // name, ignore flag

// Keeps the order and any repeated row, so the comparison fails on those too. The ignore flag is
// kept because some modes must clear it.
Picked picked(const std::vector<TestCase>& selected) {
  Picked out;
  for (const TestCase& test : selected) out.emplace_back(test.name.text, test.ignore);
  return out;
}

TEST(SelectTests, FiltersSkipsPanicsAndIgnoreModes) {
  struct Case {
    std::string label;
    RunOptions options;
    Picked expected;
  };
  // Starts from default options, so each case spells out just what it changes. The parameter is
  // auto because every lambda has its own type.
  auto opts = [](auto edit) {
    RunOptions options;
    edit(options);
    return options;
  };
  const Picked all = {{BROKER, false},        {SEED_ANCHOR, false},  {"ignored_case", true},
                      {"panics_case", false}, {"bench_case", false}, {"panics_plain", true}};
  const std::vector<Case> cases = {
      {"defaults keep table order and ignore flags", RunOptions{}, all},
      {"substring filter", opts([](RunOptions& o) { o.filters = {"seed"}; }), {{SEED_ANCHOR, false}}},
      {"any filter",
       opts([](RunOptions& o) {
         // One matching filter is enough for a row. The result follows the table and not the
         // filters: "seed" is given first, yet the broker row comes first.
         o.filters = {"seed", "broker"};
       }),
       {{BROKER, false}, {SEED_ANCHOR, false}}},
      {"case-sensitive", opts([](RunOptions& o) { o.filters = {"Seed"}; }), {}},
      {"empty filter matches all", opts([](RunOptions& o) { o.filters = {""}; }), all},
      {"exact filter, partial name",
       opts([](RunOptions& o) {
         // "seed" is only part of a name, so with exact set it matches no row.
         o.filters = {"seed"};
         o.exact = true;
       }),
       {}},
      {"exact filter, whole name",
       opts([](RunOptions& o) {
         o.filters = {SEED_ANCHOR};
         o.exact = true;
       }),
       {{SEED_ANCHOR, false}}},
      {"skip",
       opts([](RunOptions& o) { o.skip = {"brain"}; }),
       {{"ignored_case", true}, {"panics_case", false}, {"bench_case", false}, {"panics_plain", true}}},
      {"exact skip needs the whole name", opts([](RunOptions& o) {
         o.skip = {"brain"};
         // exact governs skip as well as filters. No row is named just "brain", so nothing is
         // dropped, whereas the substring skip above removes two rows.
         o.exact = true;
       }),
       all},
      {"filter and skip",
       opts([](RunOptions& o) {
         o.filters = {"seed"};
         o.skip = {"broker"};
       }),
       {{SEED_ANCHOR, false}}},
      {"skip wins over filter",
       opts([](RunOptions& o) {
         o.filters = {"seed"};
         // The seed anchor row contains both "seed" and "anchor". The filter keeps it alone and
         // the skip then removes it, leaving nothing.
         o.skip = {"anchor"};
       }),
       {}},
      {"exclude should-panic",
       opts([](RunOptions& o) { o.exclude_should_panic = true; }),
       {{BROKER, false}, {SEED_ANCHOR, false}, {"ignored_case", true}, {"bench_case", false}}},
      {"include ignored clears flags",
       opts([](RunOptions& o) { o.ignored_mode = RunIgnoredMode::Both; }),
       {{BROKER, false},
        {SEED_ANCHOR, false},
        {"ignored_case", false},
        {"panics_case", false},
        {"bench_case", false},
        {"panics_plain", false}}},
      {"ignored only",
       opts([](RunOptions& o) { o.ignored_mode = RunIgnoredMode::IgnoredOnly; }),
       {{"ignored_case", false}, {"panics_plain", false}}},
      {"ignored only after panic exclusion",
       opts([](RunOptions& o) {
         o.ignored_mode = RunIgnoredMode::IgnoredOnly;
         // Two rows are ignored, ignored_case and panics_plain. The second expects a panic and
         // drops out, and the one left has its flag cleared.
         o.exclude_should_panic = true;
       }),
       {{"ignored_case", false}}},
      {"test system filter narrows the command line's",
       opts([](RunOptions& o) {
         o.filters = {"seed", "broker"};
         // A row must pass both: the filters let two rows through, and test_only keeps the one
         // containing "broker".
         o.test_only = "broker";
       }),
       {{BROKER, false}}},
      {"test system filter alone",
       opts([](RunOptions& o) { o.test_only = "panics"; }),
       {{"panics_case", false}, {"panics_plain", true}}},
      {"test system filter follows --exact",
       opts([](RunOptions& o) {
         o.test_only = "seed";
         o.exact = true;
       }),
       {}},
      {"shard takes every n-th position",
       opts([](RunOptions& o) {
         // Index 1 of 3 takes positions 1, 4 and so on, which in this table are the seed anchor
         // and bench_case.
         o.shard = Shard{1, 3};
       }),
       {{SEED_ANCHOR, false}, {"bench_case", false}}},
      {"shard positions count after the other passes",
       opts([](RunOptions& o) {
         o.exclude_should_panic = true;
         // Four rows remain after the panic exclusion, and positions 0 and 2 of those are the
         // broker and ignored_case. Counting in the full table would also pick bench_case, at
         // position 4.
         o.shard = Shard{0, 2};
       }),
       {{BROKER, false}, {"ignored_case", true}}},
      {"more shards than rows leave some empty",
       opts([](RunOptions& o) {
         // The first position of this shard is 6, but six rows end at position 5.
         o.shard = Shard{6, 7};
       }),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(picked(select_tests(c.options, table())), c.expected);
  }
}

// The defaulted comparison covers all four fields, so a wrong id or alignment fails a case just as
// a wrong name does.
struct EntryView {
  std::string name;
  std::size_t id;
  bool measured_benchmark;
  NameAlignment alignment;
  friend bool operator==(const EntryView&, const EntryView&) = default;
};

std::vector<EntryView> view(const std::vector<RunEntry>& entries) {
  std::vector<EntryView> out;
  for (const RunEntry& e : entries)
    out.push_back({e.test.name.text, e.id, e.measured_benchmark, e.test.name.alignment});
  return out;
}

TEST(PrepareRunList, SplitsMeasuredBenchmarksAndCounts) {
  // A stale pad-on-right mark on the input must not survive when the
  // benchmark is run as a test.
  TestCase bench = row("bench_case", false, PanicExpectation::no(), true);
  bench.name.alignment = NameAlignment::pad_on_right;
  const std::vector<TestCase> selected = {row(BROKER), bench, row(SEED_ANCHOR)};
  constexpr auto NONE = NameAlignment::none;
  constexpr auto PAD = NameAlignment::pad_on_right;

  struct Case {
    std::string label;
    bool run_tests;
    bool run_benchmarks;
    std::vector<EntryView> tests;
    std::vector<EntryView> benchmarks;
  };
  // An id is the position in the selection before the split: the seed anchor keeps 2 even when
  // bench_case, with id 1, moves to the other list. Padding is expected only on benchmarks that
  // are measured.
  const std::vector<Case> cases = {
      {"benchmarks run as tests",
       true,
       false,
       {{BROKER, 0, false, NONE}, {"bench_case", 1, false, NONE}, {SEED_ANCHOR, 2, false, NONE}},
       {}},
      {"benchmarks measured after tests",
       true,
       true,
       {{BROKER, 0, false, NONE}, {SEED_ANCHOR, 2, false, NONE}},
       {{"bench_case", 1, true, PAD}}},
      {"bench only",
       false,
       true,
       {{BROKER, 0, false, NONE}, {SEED_ANCHOR, 2, false, NONE}},
       {{"bench_case", 1, true, PAD}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    options.run_tests = c.run_tests;
    options.run_benchmarks = c.run_benchmarks;
    // The 10 plays the suite's size before selection, so three selected rows leave 10 - 3 = 7
    // filtered out, however the rows are split.
    const RunList list = prepare_run_list(options, selected, 10);
    EXPECT_EQ(view(list.tests), c.tests);
    EXPECT_EQ(view(list.benchmarks), c.benchmarks);
    EXPECT_EQ(list.selected, 3u);
    EXPECT_EQ(list.filtered_out, 7u);
    // With run_tests off the tests still appear in the list, and this flag is what marks them to
    // be reported as ignored.
    EXPECT_EQ(list.report_tests_as_ignored, !c.run_tests);
  }
}

TEST(PrepareRunList, EverythingSkippedLeavesAnEmptyRun) {
  RunOptions options;
  options.skip = {"brain"};
  const std::vector<TestCase> suite = {row(BROKER), row(SEED_ANCHOR)};
  // Both names contain "brain", so the selection is empty and 2 - 0 = 2 rows count as filtered
  // out.
  const RunList list = prepare_run_list(options, select_tests(options, suite), suite.size());
  EXPECT_TRUE(list.tests.empty());
  EXPECT_TRUE(list.benchmarks.empty());
  EXPECT_EQ(list.selected, 0u);
  EXPECT_EQ(list.filtered_out, 2u);
}

}  // namespace
}  // namespace runner
