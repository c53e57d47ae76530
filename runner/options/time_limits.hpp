// Per-origin warn and critical execution times, with defaults and overrides
// from TESTRUN_TIME_UNIT, TESTRUN_TIME_INTEGRATION and TESTRUN_TIME_DOCTEST
// ("WARN_MS,CRITICAL_MS").
#pragma once

#include "runner/core/duration.hpp"
#include "runner/core/test_case.hpp"
#include "runner/options/environment.hpp"

namespace runner {

struct TimeThresholds {
  Duration warn;
  Duration critical;
  friend bool operator==(const TimeThresholds&, const TimeThresholds&) = default;
};

struct TimeLimits {
  TimeThresholds unit;
  TimeThresholds integration;
  TimeThresholds doctest;
  friend bool operator==(const TimeLimits&, const TimeLimits&) = default;
};

inline constexpr const char* TIME_UNIT_VAR = "TESTRUN_TIME_UNIT";
inline constexpr const char* TIME_INTEGRATION_VAR = "TESTRUN_TIME_INTEGRATION";
inline constexpr const char* TIME_DOCTEST_VAR = "TESTRUN_TIME_DOCTEST";

// Reads the three variables; a malformed value panics with its message.
TimeLimits time_limits_from_environment();
// The same, reading the variables through `env`.
TimeLimits time_limits_from_environment(const EnvLookup& env);

// The thresholds of an origin (unknown: fixed 60 s / 120 s).
TimeThresholds thresholds_for(const TimeLimits& limits, TestOrigin origin);
bool is_warn(const TimeLimits& limits, TestOrigin origin, Duration time);
bool is_critical(const TimeLimits& limits, TestOrigin origin, Duration time);

}  // namespace runner
