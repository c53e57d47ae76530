// What passes from the test execution to the run driver and the reporters:
// the outcome of one test, the completion record that carries it, and the
// events of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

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

// One finished test, as a worker hands it to the driver.
struct TestCompletion {
  std::size_t id = 0;  // position in the selected list, before any shuffle
  TestCase test;
  TestOutcome outcome;
  std::optional<Duration> exec_time;  // present only when per-test timing is on
  std::string output;                 // captured bytes, not necessarily UTF-8
};

namespace event {
struct FilteredOut {
  std::size_t count = 0;
};
struct Selected {
  std::size_t count = 0;
  std::optional<std::uint64_t> shuffle_seed;
};
struct TestStarted {
  TestCase test;
};
struct TestTimedOut {
  TestCase test;
};
struct TestCompleted {
  TestCompletion completion;
};
}  // namespace event

using RunEvent = std::variant<event::FilteredOut, event::Selected, event::TestStarted, event::TestTimedOut,
                              event::TestCompleted>;

}  // namespace runner
