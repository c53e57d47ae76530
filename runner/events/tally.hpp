// The counters and lists of one run, owned by the run driver and lent
// read-only to the reporter.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/core/duration.hpp"
#include "runner/events/events.hpp"

namespace runner {

// A test named in a section of the final report, with what it printed. The
// run list is gone by then: the tally keeps what the sections show.
struct TestWithOutput {
  std::string name;
  std::string output;
  std::optional<std::string> ignore_message;
};

struct BenchMetric {
  double median = 0;
  double noise = 0;  // largest minus smallest sample
};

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

  // Applies the update of one completed test (after the reporter saw it);
  // a failed-with-message outcome appends "note: " + message to the output.
  // Set show_output first: a passing test joins `successes` only with it.
  void record(const TestCompletion& completion);
  // passed + failed + ignored + measured == total.
  bool invariant_holds() const noexcept;
};

}  // namespace runner
