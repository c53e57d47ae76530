// How often a test runs: retries of a failed test (TESTRUN_RETRIES), what a
// test that passed only on a retry means for the run (TESTRUN_FLAKY), and
// stress runs that repeat every selected test a number of times or for a
// while (TESTRUN_STRESS). Read from the environment; a value outside what a
// variable accepts is refused with a text naming the variable.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "runner/options/environment.hpp"

namespace runner {

inline constexpr const char* RETRIES_VAR = "TESTRUN_RETRIES";
inline constexpr const char* FLAKY_VAR = "TESTRUN_FLAKY";
inline constexpr const char* STRESS_VAR = "TESTRUN_STRESS";
// Set in the environment of every process a test starts: its attempt, 1 for
// the first.
inline constexpr const char* ATTEMPT_VAR = "TESTRUN_ATTEMPT";

inline constexpr std::uint32_t MAX_RETRIES = 100;

// A flaky test (failed, then passed on a retry) passes the run, or fails it.
enum class FlakyPolicy { pass, fail };

// TESTRUN_STRESS: every selected test runs `count` times, or again and again
// until `duration` has passed; `text` is the value as it was given.
struct StressPlan {
  std::variant<std::uint64_t, std::chrono::nanoseconds> amount;
  std::string text;

  const std::uint64_t* count() const noexcept { return std::get_if<std::uint64_t>(&amount); }
  const std::chrono::nanoseconds* duration() const noexcept {
    return std::get_if<std::chrono::nanoseconds>(&amount);
  }
  friend bool operator==(const StressPlan&, const StressPlan&) = default;
};

struct RepeatSettings {
  std::uint32_t retries = 0;  // more attempts after a failed one
  FlakyPolicy flaky = FlakyPolicy::pass;
  std::optional<StressPlan> stress;
  friend bool operator==(const RepeatSettings&, const RepeatSettings&) = default;
};

// The three variables read and checked; the error is the text after
// "error: ".
std::expected<RepeatSettings, std::string> repeat_settings_from_environment(const EnvLookup& env);

}  // namespace runner
