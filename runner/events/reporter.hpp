// The interface of every report format. One instance per listing or run,
// owned by the run driver or the listing flow and called only from the
// driver's (main) thread. Arguments live for the duration of the call only;
// a reporter that keeps something copies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runner/core/duration.hpp"
#include "runner/core/io.hpp"
#include "runner/core/test_case.hpp"
#include "runner/events/events.hpp"
#include "runner/events/tally.hpp"

namespace runner {

class Reporter {
 public:
  virtual ~Reporter() = default;

  // Listing: fired once before the first listed test.
  virtual IoResult on_discovery_start() = 0;
  // Listing: fired once per selected row, in selection order; kind is "test"
  // or "benchmark".
  virtual IoResult on_test_discovered(const TestCase& test, std::string_view kind) = 0;
  // Listing: fired once after the last listed test, with the counts.
  virtual IoResult on_discovery_finish(std::size_t tests, std::size_t benchmarks, std::size_t ignored) = 0;
  // Run: fired once before any test starts; count covers tests and benchmarks.
  virtual IoResult on_run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) = 0;
  // Run: fired when a test is launched (each attempt and instance).
  virtual IoResult on_test_start(const TestRun& test) = 0;
  // Run: fired at most once per test, when it has run for over 60 seconds.
  virtual IoResult on_timeout(const TestRun& test) = 0;
  // Run: fired once per test in completion order; `tally` does not yet count
  // it. The completion carries everything the result shows: the test, its
  // outcome, time, captured output, and the processes it left running (the
  // runner has ended them since), which the reporter shows with the result.
  virtual IoResult on_result(const TestCompletion& completion, const RunTally& tally) = 0;
  // Run: fired for an attempt that failed and will be retried
  // (TESTRUN_RETRIES), in place of on_result; `max_attempts` counts the
  // first attempt too. A run without retries never fires it.
  virtual IoResult on_retry(const TestCompletion& attempt, std::uint32_t max_attempts) = 0;
  // Run: fired once at the end; returns whether the run succeeded
  // (RunTally::succeeded).
  virtual IoValue<bool> on_run_finish(const RunTally& tally) = 0;
  // Merged documentation tests only; nothing in this runner fires it.
  virtual IoResult on_merged_doctest_times(double total_seconds, double compile_seconds) = 0;
};

}  // namespace runner
