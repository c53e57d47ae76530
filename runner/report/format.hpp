// Text pieces shared by the report formats: durations, the benchmark summary
// with thousands groups, the test-name prefix of the console reports and the
// output sections of the run's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/core/duration.hpp"
#include "runner/core/test_case.hpp"
#include "runner/events/events.hpp"
#include "runner/events/tally.hpp"

namespace runner {

// The line that follows a test's result in the pretty and terse reports for
// each process it leaked: "leaked process 1234 (/bin/sleep): sleep 100, ended\n".
std::string leak_line(const LeakedProcess& leak);

// Whole seconds plus the remaining nanoseconds / 1e9, so that a duration of
// exactly 1.5 s becomes the double 1.5.
double duration_seconds(Duration time) noexcept;

// `value` with exactly `decimals` digits after the point, nearest value.
std::string fixed_decimals(double value, int decimals);

// Per-test time: "0.500s".
std::string format_test_time(Duration time);
// Whole run: "12.35s".
std::string format_run_time(Duration time);

// Nanoseconds with "," between groups of 10^9, 10^6 and 10^3 and a rest with
// two decimals: 5.25 -> "5.25", 1005.25 -> "1,005.25".
std::string thousands_separated(double nanoseconds);

// "     1,005.25 ns/iter (+/- 3.00)" plus " = N MB/s" with a throughput.
std::string bench_summary_text(const outcome::Benchmarked& bench);

// "should panic", "compile fail", "compile" or empty (no mode).
std::string_view test_mode(const TestCase& test) noexcept;

// The name, padded with blanks to `name_width` when it is pad-on-right.
std::string padded_name(const TestName& name, std::size_t name_width);

// "test NAME ... " or "test NAME - MODE ... "; a stress run's instance is
// named NAME#K.
std::string test_name_prefix(const TestCase& test, std::size_t name_width, std::uint32_t instance = 0);

// "1 test", "0 tests", "2 benchmarks".
std::string count_phrase(std::size_t count, std::string_view word);

// The whole section under `heading` (leading line feed included): the
// outputs that are not empty, then the sorted names of the listed entries.
std::string build_section(std::string_view heading, const std::vector<TestWithOutput>& entries);

// What the console reports print after the failures and before the summary
// line when retries or a stress run had something to say (empty otherwise):
// the "flaky" section, a note on the failed instances whose output was not
// kept, and the stress summary, one line per test and one more per name of
// an attached duration.
std::string repetition_sections(const RunTally& tally);

// A stress run's duration figure: seconds with six decimals ("0.000250s").
std::string format_stress_time(Duration time);

// "min 0.001000s, median 0.001200s, p95 0.002000s, max 0.003000s".
std::string distribution_text(const Distribution& distribution);

// The failure rate of a stress run's test in percent, two decimals ("5.00%").
std::string failure_rate_text(const StressFigures& figures);

}  // namespace runner
