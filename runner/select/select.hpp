// Which rows of the test table take part in a listing or a run, and the run
// list built from them: tests and measured benchmarks split apart, each entry
// carrying its run id. The runner never sorts; table order is kept.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "runner/core/test_case.hpp"
#include "runner/options/run_options.hpp"

namespace runner {

// One selected row as the execution sees it.
struct RunEntry {
  // A copy of the row; its name's alignment follows measured_benchmark
  // (padded on the right for one, none otherwise).
  TestCase test;
  // Position in the selected list, from 0, given before any shuffle.
  std::size_t id = 0;
  // True only for a benchmark that will be measured. A benchmark row with
  // this false runs once as a test.
  bool measured_benchmark = false;
};

struct RunList {
  std::vector<RunEntry> tests;       // everything but measured benchmarks
  std::vector<RunEntry> benchmarks;  // measured benchmarks, never shuffled
  std::size_t selected = 0;          // tests.size() + benchmarks.size()
  std::size_t filtered_out = 0;      // table size - selected
  // Set when `run_tests` is false: every entry of `tests` (benchmarks run as
  // tests included) is reported as ignored without being started.
  bool report_tests_as_ignored = false;
};

// Whether `pattern` matches `name` under the exact / substring rule
// (case-sensitive, bytes as they are).
bool name_matches(std::string_view name, std::string_view pattern, bool exact) noexcept;

// The positions in `rows` of the rows that pass the filters (the command
// line's, then a test system's), then the skip patterns, then the panic
// exclusion, then the ignore mode, in table order; of those, a sharded run
// keeps its shard's share.
std::vector<std::size_t> selected_positions(const RunOptions& options, std::span<const TestCase> rows);

// Whether the ignore mode clears the ignore flag of every selected row.
bool selection_clears_ignore(const RunOptions& options) noexcept;

// Copies of the rows at selected_positions(), with their ignore flags as the
// ignore mode leaves them.
std::vector<TestCase> select_tests(const RunOptions& options, std::span<const TestCase> rows);

RunList prepare_run_list(const RunOptions& options, std::vector<TestCase> selected, std::size_t table_size);

// prepare_run_list(options, select_tests(options, rows), rows.size()), with
// each selected row copied once, straight into the run list.
RunList select_run_list(const RunOptions& options, std::span<const TestCase> rows);

}  // namespace runner
