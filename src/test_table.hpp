// The brain_split suite's static table: its two tests in name order, each
// pointing at its name's position in suite/brain_split.cpp. Header-only so
// that the entry point and the table's unit test share the one definition.
#pragma once

#include <array>
#include <span>

#include "runner/runner.hpp"
#include "suite/brain_split.hpp"

namespace brain_split {

inline runner::BodyResult broker_test_body() {
  broker_survives_brain_kill_and_respawns_it();
  return std::nullopt;
}

inline runner::BodyResult seed_anchor_test_body() {
  seed_anchor_survives_brain_cycle();
  return std::nullopt;
}

inline runner::TestCase suite_row(const char* name, std::uint64_t line, std::uint64_t col,
                                  runner::TestFn body) {
  runner::TestCase row;
  row.name = runner::TestName{name, runner::NameAlignment::none};
  row.source_path = "suite/brain_split.cpp";
  row.start_line = line;
  row.start_col = col;
  row.end_line = line;
  row.end_col = col + std::char_traits<char>::length(name);
  row.origin = runner::TestOrigin::integration;
  row.body = body;
  return row;
}

// Sorted by name: the runner never sorts, so this is the listing and
// (unshuffled) start order.
inline std::span<const runner::TestCase> test_table() {
  static const std::array<runner::TestCase, 2> table{
      suite_row("broker_survives_brain_kill_and_respawns_it", 250, 6, &broker_test_body),
      suite_row("seed_anchor_survives_brain_cycle", 245, 6, &seed_anchor_test_body),
  };
  return table;
}

}  // namespace brain_split
