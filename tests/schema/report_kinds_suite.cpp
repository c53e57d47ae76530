// report_kinds_suite: writes the report lines that no ordinary run of a
// suite can produce quickly, through the runner's own run path and
// reporters, for the schema tests. It takes the runner's usual command line
// and runs one row that outlasts a shortened long-running period (so the
// run reports it as timed out) in the chosen format, then writes the merged
// documentation-test times through a reporter of that format.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/env.hpp"
#include "runner/driver/run_report.hpp"
#include "runner/execute/execute.hpp"
#include "runner/options/parse_options.hpp"
#include "runner/runner.hpp"
#include "runner/term/open_terminal.hpp"
#include "tests/fixtures/fixture_row.hpp"

namespace {

using namespace std::chrono_literals;

// The row outlasts the period many times over, so the warning comes first
// even on a loaded machine.
constexpr runner::Duration WARNING_PERIOD = 20ms;
constexpr auto ROW_TIME = 1500ms;

runner::BodyResult outlast_the_warning() {
  std::this_thread::sleep_for(ROW_TIME);
  return std::nullopt;
}

int fail(const std::string& line) {
  std::cerr << "report_kinds_suite: " << line << '\n';
  return EXIT_FAILURE;
}

}  // namespace

int main() {
  const std::vector<runner::TestCase> table{
      fixtures::fixture_row("lingers::past_the_warning", &outlast_the_warning),
  };
  const auto parsed = runner::parse_run_options(platform::process_arguments());
  if (!parsed) return fail(parsed.error());
  if (std::holds_alternative<runner::UsageShown>(*parsed)) return fail("a run needs options, not the usage");
  const runner::RunOptions& options = std::get<runner::RunOptions>(*parsed);

  const auto ran = runner::run_tests_with_report(options, table, runner::open_stdout_terminal(),
                                                 {.long_running_period = WARNING_PERIOD});
  if (!ran) return fail(ran.error().detailed());

  auto reporter = runner::create_reporter(options, runner::open_stdout_terminal(), table, 1);
  if (auto written = reporter->on_merged_doctest_times(2.5, 0.125); !written) {
    return fail(written.error().detailed());
  }
  return *ran ? EXIT_SUCCESS : 101;
}
