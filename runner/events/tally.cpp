// How one completed test updates the run's counters and lists.
#include "runner/events/tally.hpp"

#include <type_traits>

namespace runner {

void RunTally::record(const TestCompletion& completion) {
  std::visit(
      [&](const auto& outcome) {
        using Outcome = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<Outcome, outcome::Passed>) {
          ++passed;
          // Read only for the successes' output section: a run without it
          // keeps no copy of every passing test.
          if (show_output) successes.push_back({completion.test->name.text, completion.output, {}});
        } else if constexpr (std::is_same_v<Outcome, outcome::Failed>) {
          ++failed;
          failures.push_back({completion.test->name.text, completion.output, {}});
        } else if constexpr (std::is_same_v<Outcome, outcome::FailedWithMessage>) {
          ++failed;
          // The note follows the captured bytes directly, so it starts on the
          // same line when the output does not end with a line feed.
          failures.push_back(
              {completion.test->name.text, completion.output + "note: " + outcome.message, {}});
        } else if constexpr (std::is_same_v<Outcome, outcome::Ignored>) {
          ++ignored;
          ignores.push_back({completion.test->name.text, completion.output, completion.test->ignore_message});
        } else if constexpr (std::is_same_v<Outcome, outcome::Benchmarked>) {
          metrics.insert_or_assign(
              completion.test->name.text,
              BenchMetric{outcome.summary.median, outcome.summary.max - outcome.summary.min});
          ++measured;
        } else {
          static_assert(std::is_same_v<Outcome, outcome::TimeLimitExceeded>);
          ++failed;
          time_failures.push_back({completion.test->name.text, completion.output, {}});
        }
      },
      completion.outcome);
}

bool RunTally::invariant_holds() const noexcept { return passed + failed + ignored + measured == total; }

}  // namespace runner
