// Test doubles of the driver's event handling tests: a reporter that records
// the calls it gets, and a completion built from a name and an outcome.
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "runner/driver/dispatch.hpp"

namespace dispatch_doubles {

using runner::IoResult;

// Records the calls it gets, with the tally's passed count at each result.
class RecordingReporter final : public runner::Reporter {
 public:
  std::vector<std::string> calls;
  bool fail_results = false;

  IoResult on_discovery_start() override { return {}; }
  IoResult on_test_discovered(const runner::TestCase&, std::string_view) override { return {}; }
  IoResult on_discovery_finish(std::size_t, std::size_t, std::size_t) override { return {}; }
  IoResult on_run_start(std::size_t count, std::optional<std::uint64_t>) override {
    calls.push_back("run_start " + std::to_string(count));
    return {};
  }
  IoResult on_test_start(const runner::TestRun& test) override {
    calls.push_back("start " + test.name());
    return {};
  }
  IoResult on_timeout(const runner::TestRun& test) override {
    calls.push_back("timeout " + test.name());
    return {};
  }
  IoResult on_retry(const runner::TestCompletion& attempt, std::uint32_t max_attempts) override {
    calls.push_back("retry " + attempt.test->name.text + " " + std::to_string(attempt.attempt) + "/" +
                    std::to_string(max_attempts));
    return {};
  }
  // Names the result's leaks, when it has some, after its name.
  IoResult on_result(const runner::TestCompletion& completion, const runner::RunTally& tally) override {
    if (fail_results) return std::unexpected(platform::Error(platform::ErrorKind::broken_pipe, "gone"));
    std::string call = "result " + completion.test->name.text;
    for (const auto& leak : completion.leaks) call += " leak " + std::to_string(leak.pid);
    calls.push_back(call + " passed=" + std::to_string(tally.passed));
    return {};
  }
  runner::IoValue<bool> on_run_finish(const runner::RunTally&) override { return true; }
  IoResult on_merged_doctest_times(double, double) override { return {}; }
};

// The tests the completions below point at; a deque keeps them where they
// are while more are added.
inline std::deque<runner::TestCase>& completion_tests() {
  static std::deque<runner::TestCase> tests;
  return tests;
}

inline runner::TestCompletion completion(std::string name, runner::TestOutcome result,
                                         std::optional<runner::Duration> time = std::nullopt) {
  runner::TestCompletion c;
  runner::TestCase& test = completion_tests().emplace_back();
  test.name.text = std::move(name);
  c.test = &test;
  c.outcome = std::move(result);
  c.exec_time = time;
  return c;
}

}  // namespace dispatch_doubles
