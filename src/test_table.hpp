// The brain_split suite's static table: its two tests in name order, each
// pointing at its name's position in suite/brain_split.cpp. Header-only so
// that the entry point and the table's unit test share the one definition.
// The positions come from a header that the build generates from the suite's
// source (src/CMakeLists.txt), so they follow every edit of that file.
#pragma once

#include <array>
#include <span>
#include <string>

#include "runner/runner.hpp"
#include "suite/brain_split.hpp"
#include "suite_name_positions.hpp"

namespace brain_split {

inline runner::BodyResult broker_test_body() {
  broker_survives_brain_kill_and_respawns_it();
  return std::nullopt;
}

inline runner::BodyResult seed_anchor_test_body() {
  seed_anchor_survives_brain_cycle();
  return std::nullopt;
}

inline runner::TestCase suite_row(const char* name, name_position::NamePosition at, runner::TestFn body) {
  runner::TestCase row;
  row.name = runner::TestName{name, runner::NameAlignment::none};
  row.source_path = "suite/brain_split.cpp";
  row.start_line = at.line;
  row.start_col = at.col;
  row.end_line = at.line;
  row.end_col = at.col + std::char_traits<char>::length(name);
  row.origin = runner::TestOrigin::integration;
  row.body = body;
  return row;
}

// Sorted by name: the runner never sorts, so this is the listing and
// (unshuffled) start order.
inline std::span<const runner::TestCase> test_table() {
  static const std::array<runner::TestCase, 2> table{
      suite_row("broker_survives_brain_kill_and_respawns_it",
                name_position::BROKER_SURVIVES_BRAIN_KILL_AND_RESPAWNS_IT, &broker_test_body),
      suite_row("seed_anchor_survives_brain_cycle", name_position::SEED_ANCHOR_SURVIVES_BRAIN_CYCLE,
                &seed_anchor_test_body),
  };
  return table;
}

}  // namespace brain_split
