// The counters and lists of one run, owned by the run driver and lent
// read-only to the reporter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/core/duration.hpp"
#include "runner/events/distribution.hpp"
#include "runner/events/events.hpp"

namespace runner {

// A test named in a section of the final report, with what it printed. The
// run list is gone by then: the tally keeps what the sections show. An entry
// that is not `listed` only shows its output (an earlier attempt's, under a
// name that says which); the section's list of names leaves it out.
struct TestWithOutput {
  std::string name;
  std::string output;
  std::optional<std::string> ignore_message{};
  bool listed = true;
};

struct BenchMetric {
  double median = 0;
  double noise = 0;  // largest minus smallest sample
};

// The figures of one test's instances in a stress run.
struct StressFigures {
  std::string name;
  std::uint64_t instances = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t flaky = 0;  // passed on a retry (counted in `passed` too)
  Distribution time{};      // how long each instance's last attempt ran
  // The durations its bodies attached, per name, in the order first seen.
  std::vector<std::pair<std::string, Distribution>> durations{};
};

// How many failed instances of a stress run keep their output in the
// failures section; the output of the rest is counted, not kept, so that a
// long run's memory stays flat.
inline constexpr std::size_t STRESS_KEPT_OUTPUTS = 10;

struct RunTally {
  std::size_t total = 0;
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t filtered_out = 0;
  std::size_t measured = 0;
  std::optional<Duration> exec_time;
  std::map<std::string, BenchMetric> metrics;
  std::vector<TestWithOutput> failures;
  std::vector<TestWithOutput> successes;  // kept only when show_output is set
  std::vector<TestWithOutput> ignores;
  std::vector<TestWithOutput> time_failures;
  bool show_output = false;
  bool panic_aborts = false;
  // Retries (TESTRUN_RETRIES): how many attempts a test gets, the first
  // included; the flaky tests, each with its failed attempts' output and a
  // listed line saying when it passed; whether a flaky test fails the run.
  std::uint32_t max_attempts = 1;
  std::vector<TestWithOutput> flaky;
  std::size_t flaky_count = 0;
  bool flaky_fails_run = false;
  // Stress runs (TESTRUN_STRESS): the figures per test in the order their
  // first instance completed, and the failed instances whose output was not
  // kept.
  std::vector<StressFigures> stress;
  std::size_t dropped_outputs = 0;

  // Applies the update of one completed test (after the reporter saw it);
  // a failed-with-message outcome appends "note: " + message to the output.
  // Set show_output first: a passing test joins `successes` only with it.
  void record(const TestCompletion& completion);
  // passed + failed + ignored + measured == total.
  bool invariant_holds() const noexcept;
  // The run's verdict: no test failed, and no test was flaky where that
  // fails the run.
  bool succeeded() const noexcept { return failed == 0 && !(flaky_fails_run && flaky_count != 0); }

 private:
  std::map<std::string, std::size_t, std::less<>> stress_index_;  // name -> position in `stress`
  void record_stress(const TestCompletion& completion);
  void record_attempts(const TestCompletion& completion, const std::string& name);
};

// "attempt 1 of 3": which attempt, of how many a test may get.
std::string attempt_text(std::uint32_t attempt, std::uint32_t max_attempts);

// The output a failed attempt shows: what it printed, then the note of a
// failure with a message.
std::string failure_output(const TestCompletion& completion);

}  // namespace runner
