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

}  // namespace

std::vector<TestCase> select_tests(const RunOptions& options, std::span<const TestCase> rows) {
  std::vector<TestCase> selected(rows.begin(), rows.end());

  if (!options.filters.empty()) {
    std::erase_if(selected,
                  [&](const TestCase& test) { return !matches_any(test, options.filters, options.exact); });
  }
  // A test system's filter narrows what the command line selected.
  if (options.test_only) {
    std::erase_if(selected, [&](const TestCase& test) {
      return !name_matches(test.name.text, *options.test_only, options.exact);
    });
  }
  if (!options.skip.empty()) {
    std::erase_if(selected,
                  [&](const TestCase& test) { return matches_any(test, options.skip, options.exact); });
  }
  if (options.exclude_should_panic) {
    std::erase_if(selected, [](const TestCase& test) {
      return test.panic_expectation.kind != PanicExpectation::Kind::no;
    });
  }
  switch (options.ignored_mode) {
    case RunIgnoredMode::NotIgnored: break;
    case RunIgnoredMode::IgnoredOnly:
      std::erase_if(selected, [](const TestCase& test) { return !test.ignore; });
      [[fallthrough]];
    case RunIgnoredMode::Both:
      for (TestCase& test : selected) test.ignore = false;
      break;
  }
  if (options.shard) {
    // Positions before any shuffle: the shards of one selection partition it,
    // and a shuffle only reorders within a shard.
    std::vector<TestCase> kept;
    kept.reserve(selected.size() / options.shard->total + 1);
    for (std::size_t position = 0; position < selected.size(); ++position) {
      if (position % options.shard->total == options.shard->index) kept.push_back(std::move(selected[position]));
    }
    selected = std::move(kept);
  }
  return selected;
}

RunList prepare_run_list(const RunOptions& options, std::vector<TestCase> selected, std::size_t table_size) {
  RunList list;
  // Nearly every row is a test: one allocation instead of repeated regrowth.
  list.tests.reserve(selected.size());
  for (std::size_t id = 0; id < selected.size(); ++id) {
    RunEntry entry{std::move(selected[id]), id, false};
    // Without --bench a benchmark runs once as a test and counts as one.
    entry.measured_benchmark = options.run_benchmarks && entry.test.is_benchmark();
    entry.test.name.alignment = entry.measured_benchmark ? NameAlignment::pad_on_right : NameAlignment::none;
    (entry.measured_benchmark ? list.benchmarks : list.tests).push_back(std::move(entry));
  }
  list.selected = list.tests.size() + list.benchmarks.size();
  // A table smaller than the selection cannot come from select_tests; clamp
  // rather than wrap around.
  list.filtered_out = table_size > list.selected ? table_size - list.selected : 0;
  list.report_tests_as_ignored = !options.run_tests;
  return list;
}

}  // namespace runner
