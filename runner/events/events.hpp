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
};
struct TestTimedOut {
  const TestCase* test = nullptr;
};
struct TestCompleted {
  TestCompletion completion;
};
}  // namespace event

using RunEvent = std::variant<event::FilteredOut, event::Selected, event::TestStarted, event::TestTimedOut,
                              event::TestCompleted>;

}  // namespace runner
