// Time-limit variables -> thresholds or the exact panic, and the warn and
// critical comparisons at their boundaries.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/core/panic.hpp"
#include "runner/options/time_limits.hpp"

namespace runner {
namespace {

using std::chrono::milliseconds;

// Expected thresholds, warn first and then critical, when no variable overrides them: this pair
// for unit tests, the next one for integration tests and doctests alike.
constexpr TimeThresholds UNIT_DEFAULT{milliseconds(50), milliseconds(100)};
constexpr TimeThresholds OTHER_DEFAULT{milliseconds(500), milliseconds(1000)};

// Stands in for the process environment, so the cases neither read nor change real variables. The
// map is captured by value because callers may pass a temporary. A missing name gives nothing,
// while a name set to an empty string gives that string, and the cases rely on the difference: the
// first leaves the defaults, the second panics.
EnvLookup lookup_in(const std::map<std::string, std::string>& env) {
  return [env](const std::string& name) -> std::optional<std::string> {
    const auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
}

TEST(TimeLimitsFromEnvironment, ValuesGiveThresholdsOrPanics) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<TimeLimits> limits;  // nothing: a panic with `message`
    std::string message;
  };
  // The fields of TimeLimits run unit, integration, doctest. A value splits at its first comma
  // only, so 500,1000,2000 leaves 1000,2000 as the second number, which is refused. A plus sign is
  // accepted; a minus sign or a leading blank is not. Equal thresholds pass, since only a warn
  // time above the critical one panics, and 18446744073709551615 ms, too large for Duration,
  // becomes its maximum instead of wrapping.
  const std::vector<Case> cases = {
      {{}, TimeLimits{UNIT_DEFAULT, OTHER_DEFAULT, OTHER_DEFAULT}, ""},
      {{{"TESTRUN_TIME_INTEGRATION", "+500,+1000"}},
       TimeLimits{UNIT_DEFAULT, OTHER_DEFAULT, OTHER_DEFAULT},
       ""},
      {{{"TESTRUN_TIME_UNIT", "700,700"}, {"TESTRUN_TIME_DOCTEST", "0,18446744073709551615"}},
       TimeLimits{{milliseconds(700), milliseconds(700)}, OTHER_DEFAULT, {milliseconds(0), Duration::max()}},
       ""},
      {{{"TESTRUN_TIME_INTEGRATION", "1,2"}},
       TimeLimits{UNIT_DEFAULT, {milliseconds(1), milliseconds(2)}, OTHER_DEFAULT},
       ""},
      {{{"TESTRUN_TIME_UNIT", "500"}},
       std::nullopt,
       "Duration variable TESTRUN_TIME_UNIT expected to have 2 numbers separated by comma, but got 500"},
      {{{"TESTRUN_TIME_UNIT", ""}},
       std::nullopt,
       "Duration variable TESTRUN_TIME_UNIT expected to have 2 numbers separated by comma, but got "},
      {{{"TESTRUN_TIME_INTEGRATION", "500,abc"}},
       std::nullopt,
       "Duration value in variable TESTRUN_TIME_INTEGRATION is expected to be a number, but got abc"},
      {{{"TESTRUN_TIME_INTEGRATION", "500,1000,2000"}},
       std::nullopt,
       "Duration value in variable TESTRUN_TIME_INTEGRATION is expected to be a number, but got 1000,2000"},
      {{{"TESTRUN_TIME_DOCTEST", "-5,10"}},
       std::nullopt,
       "Duration value in variable TESTRUN_TIME_DOCTEST is expected to be a number, but got -5"},
      {{{"TESTRUN_TIME_DOCTEST", " 5,10"}},
       std::nullopt,
       "Duration value in variable TESTRUN_TIME_DOCTEST is expected to be a number, but got  5"},
      {{{"TESTRUN_TIME_DOCTEST", ","}},
       std::nullopt,
       "Duration value in variable TESTRUN_TIME_DOCTEST is expected to be a number, but got "},
      {{{"TESTRUN_TIME_UNIT", "2000,1000"}},
       std::nullopt,
       "Test execution warn time should be less or equal to the critical time"},
      // Variables are read unit, integration, doctest: the first bad one wins.
      {{{"TESTRUN_TIME_DOCTEST", "1"}, {"TESTRUN_TIME_INTEGRATION", "2,1"}},
       std::nullopt,
       "Test execution warn time should be less or equal to the critical time"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [name, value] : c.env) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace);
    if (c.limits) {
      EXPECT_EQ(time_limits_from_environment(lookup_in(c.env)), *c.limits);
      continue;
    }
    try {
      time_limits_from_environment(lookup_in(c.env));
      // Reaching this line means a bad value was accepted; without the explicit failure the case
      // would pass unnoticed. It does not abort the test, so the remaining cases still run.
      ADD_FAILURE() << "no panic";
    } catch (const Panic& panic) {
      EXPECT_EQ(panic.message(), c.message);
    }
  }
}

TEST(TimeLimits, WarnAndCriticalBoundaries) {
  const TimeLimits limits = time_limits_from_environment(lookup_in({}));
  struct Case {
    TestOrigin origin;
    Duration time;
    bool warn;
    bool critical;
  };
  // Both limits are inclusive: with integration at 500 and 1000 ms, 499 gives neither, 500 and 999
  // only warn, and 1000 is critical and still a warning. Duration(1) is the smallest step, so the
  // rows using it sit just below a limit.
  const std::vector<Case> cases = {
      {TestOrigin::integration, milliseconds(1000), true, true},
      {TestOrigin::integration, milliseconds(999), true, false},
      {TestOrigin::integration, milliseconds(500), true, false},
      {TestOrigin::integration, milliseconds(499), false, false},
      {TestOrigin::unit, milliseconds(100), true, true},
      {TestOrigin::unit, milliseconds(50), true, false},
      {TestOrigin::unit, milliseconds(49), false, false},
      {TestOrigin::doctest, milliseconds(1000) - Duration(1), true, false},
      {TestOrigin::unknown, std::chrono::seconds(120), true, true},
      {TestOrigin::unknown, std::chrono::seconds(60), true, false},
      {TestOrigin::unknown, std::chrono::seconds(60) - Duration(1), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.origin) << " " << c.time.count() << "ns");
    EXPECT_EQ(is_warn(limits, c.origin, c.time), c.warn);
    EXPECT_EQ(is_critical(limits, c.origin, c.time), c.critical);
  }
}

TEST(TimeLimits, UnknownOriginIgnoresTheEnvironment) {
  const TimeLimits limits = time_limits_from_environment(lookup_in(
      {{"TESTRUN_TIME_UNIT", "1,2"}, {"TESTRUN_TIME_INTEGRATION", "1,2"}, {"TESTRUN_TIME_DOCTEST", "1,2"}}));
  EXPECT_EQ(thresholds_for(limits, TestOrigin::unknown),
            (TimeThresholds{std::chrono::seconds(60), std::chrono::seconds(120)}));
  // The same lookup does change the doctest pair, which shows that the variables were read and
  // that the unknown origin keeps its 60 and 120 seconds regardless.
  EXPECT_EQ(thresholds_for(limits, TestOrigin::doctest), (TimeThresholds{milliseconds(1), milliseconds(2)}));
}

}  // namespace
}  // namespace runner
