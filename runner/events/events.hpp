// What passes from the test execution to the run driver and the reporters:
// the outcome of one test, the completion record that carries it, and the
// events of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runner/core/bench_summary.hpp"
#include "runner/core/duration.hpp"
#include "runner/core/test_case.hpp"
#include "runner/core/test_context.hpp"

namespace runner {

namespace outcome {
struct Passed {
  friend bool operator==(Passed, Passed) = default;
};
struct Failed {
  friend bool operator==(Failed, Failed) = default;
};
struct FailedWithMessage {
  std::string message;
  friend bool operator==(const FailedWithMessage&, const FailedWithMessage&) = default;
};
struct Ignored {
  friend bool operator==(Ignored, Ignored) = default;
};
struct Benchmarked {
  BenchSummary summary;
  std::uint64_t mb_per_second = 0;  // 0 when no throughput was measured
  friend bool operator==(const Benchmarked&, const Benchmarked&) = default;
};
struct TimeLimitExceeded {
  friend bool operator==(TimeLimitExceeded, TimeLimitExceeded) = default;
};
}  // namespace outcome

using TestOutcome = std::variant<outcome::Passed, outcome::Failed, outcome::FailedWithMessage,
                                 outcome::Ignored, outcome::Benchmarked, outcome::TimeLimitExceeded>;

// Failed, failed with message, or time limit exceeded.
inline bool is_failure(const TestOutcome& o) noexcept {
  return std::holds_alternative<outcome::Failed>(o) ||
         std::holds_alternative<outcome::FailedWithMessage>(o) ||
         std::holds_alternative<outcome::TimeLimitExceeded>(o);
}

// A process of a test still running after the test ended, which the runner
// then ended: its id and, as far as the system tells, its program and
// command line (either may be empty).
struct LeakedProcess {
  std::uint32_t pid = 0;
  std::string program;
  std::string command_line;
  friend bool operator==(const LeakedProcess&, const LeakedProcess&) = default;
};

// "1234 (/bin/sleep): sleep 100": how reports name a leaked process.
std::string leaked_process_text(const LeakedProcess& leak);

// One finished test, as a worker hands it to the driver. `test` points into
// the run list, which stays unchanged and alive while the run lasts (and as
// long as a worker abandoned by a stopped run still runs); a completion is
// read only while the run lasts, so it never copies the test's record.
struct TestCompletion {
  std::size_t id = 0;  // position in the selected list, before any shuffle
  const TestCase* test = nullptr;
  TestOutcome outcome;
  std::optional<Duration> exec_time;  // present only when per-test timing is on
  std::string output;                 // captured bytes, not necessarily UTF-8
  std::vector<LeakedProcess> leaks;   // processes it left running, ended since
  // Of a stress run (TESTRUN_STRESS): which instance of the test, from 1; 0
  // outside a stress run.
  std::uint32_t instance = 0;
  // Which attempt of the test this is, from 1 (TESTRUN_RETRIES).
  std::uint32_t attempt = 1;
  // The earlier attempts of the test, each of which failed, in order (their
  // own failed_attempts empty); empty when this is the first attempt.
  std::vector<TestCompletion> failed_attempts{};
  // How long the body ran, measured whether per-test timing is on or not.
  Duration run_time{};
  // What the body attached with record_duration, in order.
  std::vector<NamedDuration> durations{};
};

// A test that failed before and passed on a later attempt.
inline bool is_flaky(const TestCompletion& completion) noexcept {
  return !completion.failed_attempts.empty() && std::holds_alternative<outcome::Passed>(completion.outcome);
}

// How reports name a test: its name, and for an instance of a stress run
// "#" and the instance's number (NAME#17).
std::string shown_name(const TestCase& test, std::uint32_t instance);
inline std::string shown_name(const TestCompletion& completion) {
  return shown_name(*completion.test, completion.instance);
}

// A test as it starts or runs long: a test of the run list and its stress
// instance (0 outside a stress run). Made from a TestCase alone for a run
// without instances.
struct TestRun {
  const TestCase* test = nullptr;
  std::uint32_t instance = 0;

  TestRun(const TestCase& run_test, std::uint32_t run_instance = 0)  // NOLINT: implicit on purpose
      : test(&run_test), instance(run_instance) {}
  std::string name() const { return shown_name(*test, instance); }
};

namespace event {
struct FilteredOut {
  std::size_t count = 0;
};
struct Selected {
  std::size_t count = 0;
  std::optional<std::uint64_t> shuffle_seed;
};
// Both point into the run list, like TestCompletion::test.
struct TestStarted {
  const TestCase* test = nullptr;
  std::uint32_t instance = 0;
};
struct TestTimedOut {
  const TestCase* test = nullptr;
  std::uint32_t instance = 0;
};
struct TestCompleted {
  TestCompletion completion;
};
// An attempt that failed and will be retried; `max_attempts` counts the
// first one too.
struct AttemptFailed {
  TestCompletion completion;
  std::uint32_t max_attempts = 1;
};
}  // namespace event

using RunEvent = std::variant<event::FilteredOut, event::Selected, event::TestStarted, event::TestTimedOut,
                              event::TestCompleted, event::AttemptFailed>;

}  // namespace runner
