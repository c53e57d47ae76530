// The runner's option table: every accepted option with its names, value
// hint, help text, value kind and repetition, in usage order, plus the hidden
// `--nocapture` alias as the last row.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace runner {

enum class ValueKind { none, required };
enum class Repetition { once, repeatable };

struct OptionSpec {
  std::string_view short_name;  // empty or one character
  std::string_view long_name;   // empty or at least two characters
  std::string_view hint;        // shown after the name in the usage; empty for flags
  std::string_view help;
  ValueKind value = ValueKind::none;
  Repetition repetition = Repetition::once;
  bool hidden = false;  // left out of the usage
};

// Row positions in the table, in table order.
enum class Opt : std::size_t {
  include_ignored,
  ignored,
  force_run_in_process,
  exclude_should_panic,
  test,
  bench,
  list,
  fail_fast,
  help,
  logfile,
  no_capture,
  test_threads,
  skip,
  quiet,
  exact,
  color,
  format,
  show_output,
  unstable,
  report_time,
  ensure_time,
  shuffle,
  shuffle_seed,
  nocapture,
};

inline constexpr std::size_t OPTION_COUNT = static_cast<std::size_t>(Opt::nocapture) + 1;

// The whole table, hidden row included; built once and immutable.
std::span<const OptionSpec> option_table();

}  // namespace runner
