// Shared pieces of the reporter tests: test rows, tallies and a reporter
// bound to a recording terminal, so each test reads as the calls of a run and
// the exact bytes they produce.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>
#include <string>
#include <utility>

#include "runner/events/tally.hpp"
#include "runner/options/time_limits.hpp"
#include "runner/term/string_terminal.hpp"

namespace report_test {

using namespace std::chrono_literals;

inline constexpr const char* SEED_TEST = "seed_anchor_survives_brain_cycle";
inline constexpr const char* BROKER_TEST = "broker_survives_brain_kill_and_respawns_it";

inline runner::TestCase make_test(std::string name,
                                  runner::TestOrigin origin = runner::TestOrigin::integration) {
  runner::TestCase test;
  test.name.text = std::move(name);
  test.origin = origin;
  test.source_path = "suite/brain_split.cpp";
  return test;
}

inline runner::TestCase ignored_test(std::string name, std::optional<std::string> message) {
  runner::TestCase test = make_test(std::move(name));
  test.ignore = true;
  test.ignore_message = std::move(message);
  return test;
}

inline runner::TestWithOutput entry(const runner::TestCase& test, std::string output = {}) {
  return runner::TestWithOutput{test.name.text, std::move(output), test.ignore_message};
}

// The completion of `test` as the driver hands it to a reporter; it points at
// `test`, which must outlive the call it is passed to.
inline runner::TestCompletion done(const runner::TestCase& test, runner::TestOutcome outcome,
                                   std::optional<runner::Duration> time = std::nullopt,
                                   std::string_view output = {},
                                   std::vector<runner::LeakedProcess> leaks = {}) {
  return runner::TestCompletion{0, &test, std::move(outcome), time, std::string(output), std::move(leaks)};
}

// A reporter of type R writing into a StringTerminal that the test can read.
template <class R>
struct Recorded {
  runner::StringTerminal* term;
  std::unique_ptr<R> reporter;

  template <class... Args>
  static Recorded make(Args&&... args) {
    auto owned = std::make_unique<runner::StringTerminal>();
    runner::StringTerminal* raw = owned.get();
    return Recorded{raw, std::make_unique<R>(std::move(owned), std::forward<Args>(args)...)};
  }
  R* operator->() { return reporter.get(); }
};

// The defaults of the time-limit table: unit 50/100 ms, integration and
// doctest 500/1000 ms.
inline runner::TimeLimits default_limits() {
  return runner::TimeLimits{{50ms, 100ms}, {500ms, 1000ms}, {500ms, 1000ms}};
}

}  // namespace report_test
