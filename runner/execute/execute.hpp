// The run of a whole test list: selection and run list, then every test on a
// worker thread (at most the thread count at a time), the long-running
// warning, fail-fast, and the benchmarks after the tests. Every step reaches
// the driver as a RunEvent through `dispatch`, on the calling thread.
#pragma once

#include <chrono>
#include <functional>
#include <span>

#include "runner/core/duration.hpp"
#include "runner/core/io.hpp"
#include "runner/core/test_case.hpp"
#include "runner/events/events.hpp"
#include "runner/execute/pool_time.hpp"
#include "runner/options/run_options.hpp"

namespace runner {

using RunEventHandler = std::function<IoResult(const RunEvent&)>;

// How long a test runs before its timed-out event (tests use a short one).
inline constexpr Duration LONG_RUNNING_PERIOD = std::chrono::seconds(60);

struct ExecuteSettings {
  Duration long_running_period = LONG_RUNNING_PERIOD;
  // The pool's clock; never null, outlives the run.
  PoolTime* time = &steady_pool_time();
};

// Runs the entries; returns success or the first I/O error of `dispatch`.
// Panics (on the calling thread) on a bad TESTRUN_THREADS value and when a
// worker thread cannot be created.
IoResult execute_tests(const RunOptions& options, std::span<const TestCase> entries,
                       const RunEventHandler& dispatch, const ExecuteSettings& settings = {});

}  // namespace runner
