// Selection passes and run-list preparation.
#include "runner/select/select.hpp"

#include <algorithm>
#include <utility>

namespace runner {

bool name_matches(std::string_view name, std::string_view pattern, bool exact) noexcept {
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

namespace {

bool matches_any(const TestCase& test, const std::vector<std::string>& patterns, bool exact) {
  return std::ranges::any_of(
      patterns, [&](const std::string& pattern) { return name_matches(test.name.text, pattern, exact); });
}

bool passes_selection(const RunOptions& options, const TestCase& test) {
  if (!options.filters.empty() && !matches_any(test, options.filters, options.exact)) return false;
  // A test system's filter narrows what the command line selected.
  if (options.test_only && !name_matches(test.name.text, *options.test_only, options.exact)) return false;
  if (!options.skip.empty() && matches_any(test, options.skip, options.exact)) return false;
  if (options.exclude_should_panic && test.panic_expectation.kind != PanicExpectation::Kind::no) return false;
  return options.ignored_mode != RunIgnoredMode::IgnoredOnly || test.ignore;
}

// A copy of a selected row, its ignore flag as the ignore mode leaves it.
TestCase selected_copy(const RunOptions& options, const TestCase& row) {
  TestCase test = row;
  if (selection_clears_ignore(options)) test.ignore = false;
  return test;
}

void add_entry(const RunOptions& options, RunList& list, TestCase test, std::size_t id) {
  RunEntry entry{std::move(test), id, false};
  // Without --bench a benchmark runs once as a test and counts as one.
  entry.measured_benchmark = options.run_benchmarks && entry.test.is_benchmark();
  entry.test.name.alignment = entry.measured_benchmark ? NameAlignment::pad_on_right : NameAlignment::none;
  (entry.measured_benchmark ? list.benchmarks : list.tests).push_back(std::move(entry));
}

void finish_run_list(const RunOptions& options, RunList& list, std::size_t table_size) {
  list.selected = list.tests.size() + list.benchmarks.size();
  // A table smaller than the selection cannot come from select_tests; clamp
  // rather than wrap around.
  list.filtered_out = table_size > list.selected ? table_size - list.selected : 0;
  list.report_tests_as_ignored = !options.run_tests;
}

}  // namespace

std::vector<std::size_t> selected_positions(const RunOptions& options, std::span<const TestCase> rows) {
  std::vector<std::size_t> positions;
  for (std::size_t position = 0; position < rows.size(); ++position) {
    if (passes_selection(options, rows[position])) positions.push_back(position);
  }
  if (options.shard) {
    // Positions in the selection before any shuffle: the shards of one
    // selection partition it, and a shuffle only reorders within a shard.
    std::size_t kept = 0;
    for (std::size_t index = options.shard->index; index < positions.size(); index += options.shard->total) {
      positions[kept++] = positions[index];
    }
    positions.resize(kept);
  }
  return positions;
}

bool selection_clears_ignore(const RunOptions& options) noexcept {
  return options.ignored_mode != RunIgnoredMode::NotIgnored;
}

std::vector<TestCase> select_tests(const RunOptions& options, std::span<const TestCase> rows) {
  const std::vector<std::size_t> positions = selected_positions(options, rows);
  std::vector<TestCase> selected;
  selected.reserve(positions.size());
  for (const std::size_t position : positions) selected.push_back(selected_copy(options, rows[position]));
  return selected;
}

RunList prepare_run_list(const RunOptions& options, std::vector<TestCase> selected, std::size_t table_size) {
  RunList list;
  // Nearly every row is a test: one allocation instead of repeated regrowth.
  list.tests.reserve(selected.size());
  for (std::size_t id = 0; id < selected.size(); ++id) add_entry(options, list, std::move(selected[id]), id);
  finish_run_list(options, list, table_size);
  return list;
}

RunList select_run_list(const RunOptions& options, std::span<const TestCase> rows) {
  const std::vector<std::size_t> positions = selected_positions(options, rows);
  RunList list;
  list.tests.reserve(positions.size());
  for (std::size_t id = 0; id < positions.size(); ++id) {
    add_entry(options, list, selected_copy(options, rows[positions[id]]), id);
  }
  finish_run_list(options, list, rows.size());
  return list;
}

}  // namespace runner
