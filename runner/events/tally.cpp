// How one completed test updates the run's counters and lists.
#include "runner/events/tally.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace runner {

std::string attempt_text(std::uint32_t attempt, std::uint32_t max_attempts) {
  return "attempt " + std::to_string(attempt) + " of " + std::to_string(max_attempts);
}

std::string failure_output(const TestCompletion& completion) {
  // The note follows the captured bytes directly, so it starts on the same
  // line when the output does not end with a line feed.
  if (const auto* failed = std::get_if<outcome::FailedWithMessage>(&completion.outcome)) {
    return completion.output + "note: " + failed->message;
  }
  return completion.output;
}

void RunTally::record(const TestCompletion& completion) {
  const std::string name = shown_name(completion);
  // A stress run keeps the output of its first few failed instances only.
  const bool keep_output =
      completion.instance == 0 || failures.size() + time_failures.size() < STRESS_KEPT_OUTPUTS;
  if (is_failure(completion.outcome) && !keep_output) ++dropped_outputs;
  if (is_failure(completion.outcome) && keep_output) record_attempts(completion, name);
  std::visit(
      [&](const auto& outcome) {
        using Outcome = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<Outcome, outcome::Passed>) {
          ++passed;
          // Read only for the successes' output section: a run without it
          // keeps no copy of every passing test.
          if (show_output) successes.push_back({name, completion.output, {}});
          if (is_flaky(completion)) {
            ++flaky_count;
            if (completion.instance == 0 || flaky.size() < 2 * STRESS_KEPT_OUTPUTS) {
              record_attempts(completion, name);
              flaky.push_back(
                  {name + " (passed on " + attempt_text(completion.attempt, max_attempts) + ")", {}});
            }
          }
        } else if constexpr (std::is_same_v<Outcome, outcome::Failed> ||
                             std::is_same_v<Outcome, outcome::FailedWithMessage>) {
          ++failed;
          failures.push_back({name, keep_output ? failure_output(completion) : std::string(), {}});
        } else if constexpr (std::is_same_v<Outcome, outcome::Ignored>) {
          ++ignored;
          ignores.push_back({name, completion.output, completion.test->ignore_message});
        } else if constexpr (std::is_same_v<Outcome, outcome::Benchmarked>) {
          metrics.insert_or_assign(
              name, BenchMetric{outcome.summary.median, outcome.summary.max - outcome.summary.min});
          ++measured;
        } else {
          static_assert(std::is_same_v<Outcome, outcome::TimeLimitExceeded>);
          ++failed;
          time_failures.push_back({name, keep_output ? completion.output : std::string(), {}});
        }
      },
      completion.outcome);
  if (completion.instance != 0) record_stress(completion);
}

// The earlier failed attempts' output, each under its own name and left out
// of the list of names: into the failures of a test that failed every time,
// into the flaky list of one that passed at last.
void RunTally::record_attempts(const TestCompletion& completion, const std::string& name) {
  std::vector<TestWithOutput>& into = is_failure(completion.outcome) ? failures : flaky;
  for (const TestCompletion& attempt : completion.failed_attempts) {
    into.push_back({name + " (" + attempt_text(attempt.attempt, max_attempts) + ")",
                    failure_output(attempt),
                    {},
                    false});
  }
}

void RunTally::record_stress(const TestCompletion& completion) {
  if (std::holds_alternative<outcome::Ignored>(completion.outcome) ||
      std::holds_alternative<outcome::Benchmarked>(completion.outcome)) {
    return;
  }
  const std::string& name = completion.test->name.text;
  auto found = stress_index_.find(name);
  if (found == stress_index_.end()) {
    found = stress_index_.emplace(name, stress.size()).first;
    stress.push_back(StressFigures{.name = name});
  }
  StressFigures& figures = stress[found->second];
  ++figures.instances;
  if (is_failure(completion.outcome)) {
    ++figures.failed;
  } else {
    ++figures.passed;
    if (is_flaky(completion)) ++figures.flaky;
  }
  figures.time.add(completion.run_time);
  for (const NamedDuration& duration : completion.durations) {
    auto it = std::find_if(figures.durations.begin(), figures.durations.end(),
                           [&](const auto& named) { return named.first == duration.name; });
    if (it == figures.durations.end()) {
      figures.durations.emplace_back(duration.name, Distribution{});
      it = std::prev(figures.durations.end());
    }
    it->second.add(duration.value);
  }
}

bool RunTally::invariant_holds() const noexcept { return passed + failed + ignored + measured == total; }

}  // namespace runner
