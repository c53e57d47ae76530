// Every environment variable the runner reads, with what it does and its
// default: the one list the README's table is checked against.
#pragma once

#include <array>
#include <string_view>

namespace runner {

struct EnvironmentVariable {
  std::string_view name;
  std::string_view role;
  std::string_view default_value;
};

inline constexpr std::array<EnvironmentVariable, 12> RUNNER_ENVIRONMENT{{
    {"TESTRUN_UNSTABLE", "set (any value) to allow `-Z unstable-options`", "unset"},
    {"TESTRUN_NOCAPTURE", "any value but `0` turns output capture off", "unset: captured"},
    {"TESTRUN_SHUFFLE", "any value but `0` shuffles the run order (with unstable options)", "unset"},
    {"TESTRUN_SHUFFLE_SEED", "shuffles the run order with this seed (with unstable options)", "unset"},
    {"TESTRUN_THREADS", "number of test threads when `--test-threads` is not given", "the hardware threads"},
    {"TESTRUN_MIN_STACK",
     "worker thread stack size in bytes; a value below 256 KiB (what the runner's own code needs, "
     "plus headroom) is raised to 256 KiB",
     "2 MiB"},
    {"TESTRUN_TIME_UNIT", "`WARN_MS,CRITICAL_MS` time limits of unit tests", "`50,100`"},
    {"TESTRUN_TIME_INTEGRATION", "`WARN_MS,CRITICAL_MS` time limits of integration tests", "`500,1000`"},
    {"TESTRUN_TIME_DOCTEST", "`WARN_MS,CRITICAL_MS` time limits of documentation tests", "`500,1000`"},
    {"TESTRUN_BACKTRACE", "backtraces after panic reports: `full` full, `0` none, any other value short",
     "none"},
    {"TESTRUN_CHILD_TEST", "internal: the test a child copy of the executable runs", "unset"},
    {"TESTRUN_CHILD_BENCH", "internal: `1` when that child runs benchmarks", "unset"},
}};

}  // namespace runner
