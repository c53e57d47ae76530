// Time-limit thresholds: defaults per origin, overridden by "WARN,CRITICAL"
// millisecond pairs from the environment.
#include "runner/options/time_limits.hpp"

#include <chrono>
#include <string>

#include "runner/core/panic.hpp"
#include "runner/options/number_syntax.hpp"

namespace runner {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr TimeThresholds UNIT_DEFAULT{milliseconds(50), milliseconds(100)};
constexpr TimeThresholds INTEGRATION_DEFAULT{milliseconds(500), milliseconds(1000)};
constexpr TimeThresholds DOCTEST_DEFAULT{milliseconds(500), milliseconds(1000)};
// No variable overrides this pair; it applies whatever the TimeLimits hold.
constexpr TimeThresholds UNKNOWN_FIXED{seconds(60), seconds(120)};

// Milliseconds in the unsigned number syntax. Values beyond what a Duration
// holds (about 292 years) saturate: they can never be reached anyway.
std::optional<Duration> parse_millis(std::string_view text) {
  const auto millis = parse_unsigned(text);
  if (!millis) return std::nullopt;
  // Duration counts nanoseconds, so this is the largest whole number of milliseconds it can hold.
  // The comparison has to come before the conversion, which would overflow when multiplying by
  // 1'000'000.
  constexpr auto MAX_MILLIS = static_cast<std::uint64_t>(Duration::max().count() / 1'000'000);
  if (*millis > MAX_MILLIS) return Duration::max();
  return milliseconds(*millis);
}

// An unset variable gives the fallback; a set one must supply both numbers, so neither can be
// overridden alone. `80,200` warns from 80 ms and is critical from 200 ms. The dereferences below
// rely on panic not returning.
TimeThresholds thresholds_from(const EnvLookup& env, const char* name, TimeThresholds fallback) {
  const std::optional<std::string> value = env(name);
  if (!value) return fallback;
  // Only the first comma splits, so any later one stays in the critical text.
  const std::size_t comma = value->find(',');
  if (comma == std::string::npos) {
    panic(std::string("Duration variable ") + name +
          " expected to have 2 numbers separated by comma, but got " + *value);
  }
  const std::string warn_text = value->substr(0, comma);
  const std::string critical_text = value->substr(comma + 1);
  const auto warn = parse_millis(warn_text);
  if (!warn) {
    panic(std::string("Duration value in variable ") + name + " is expected to be a number, but got " +
          warn_text);
  }
  const auto critical = parse_millis(critical_text);
  if (!critical) {
    panic(std::string("Duration value in variable ") + name + " is expected to be a number, but got " +
          critical_text);
  }
  // Equal values are allowed, also when both have saturated to the maximum.
  if (*warn > *critical) panic("Test execution warn time should be less or equal to the critical time");
  return TimeThresholds{*warn, *critical};
}

}  // namespace

TimeLimits time_limits_from_environment() { return time_limits_from_environment(process_environment()); }

// The variables are read in this order, so when several are malformed the panic names the first of
// them.
TimeLimits time_limits_from_environment(const EnvLookup& env) {
  TimeLimits limits;
  limits.unit = thresholds_from(env, TIME_UNIT_VAR, UNIT_DEFAULT);
  limits.integration = thresholds_from(env, TIME_INTEGRATION_VAR, INTEGRATION_DEFAULT);
  limits.doctest = thresholds_from(env, TIME_DOCTEST_VAR, DOCTEST_DEFAULT);
  return limits;
}

TimeThresholds thresholds_for(const TimeLimits& limits, TestOrigin origin) {
  switch (origin) {
    case TestOrigin::unit: return limits.unit;
    case TestOrigin::integration: return limits.integration;
    case TestOrigin::doctest: return limits.doctest;
    // Leaves the switch for the fixed pair, which also covers a value outside the enumerators.
    case TestOrigin::unknown: break;
  }
  return UNKNOWN_FIXED;
}

// The bound is inclusive: with the unit default, exactly 50 ms already warns.
bool is_warn(const TimeLimits& limits, TestOrigin origin, Duration time) {
  return time >= thresholds_for(limits, origin).warn;
}

// For limits read from the environment, warn never exceeds critical, so a critical time also
// satisfies is_warn. A caller that tells the two apart has to ask for critical first.
bool is_critical(const TimeLimits& limits, TestOrigin origin, Duration time) {
  return time >= thresholds_for(limits, origin).critical;
}

}  // namespace runner
