// Every environment variable the runner reads, with what it does and its
// default: the one list the manual's table (docs/runner.md) is checked against.
#pragma once

#include <array>
#include <string_view>

namespace runner {

// Holds a compile-time table that describes the runner's environment variables as text, one row
// per variable. Nothing here reads the environment or parses a value; a row only says what a
// variable does and what applies without it. The fields are views that own nothing, so a row must
// be built from text that outlives it. The string literals used below live for the whole program.
struct EnvironmentVariable {
  // The exact spelling of the variable, without the backticks that the other two columns put
  // around literal values.
  std::string_view name;
  // Prose for a reader, with values and options in backticks. Long roles are split into adjacent
  // literals that the compiler joins, so each piece needs its own space at the seam.
  std::string_view role;
  // Also prose, not a value to parse: "`50,100`" includes its backticks, and "the hardware
  // threads" describes a number found elsewhere.
  std::string_view default_value;
};

// The size is written by hand and has to change with the rows. One row too many does not compile,
// but one too few compiles and leaves a last row of three empty views. The comma between role and
// default matters in the same way: without it the two literals join, and default_value is silently
// empty. The outer braces belong to std::array and the inner ones to the array it wraps.
inline constexpr std::array<EnvironmentVariable, 25> RUNNER_ENVIRONMENT{{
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
    {"TESTRUN_LIST_ORIGINS",
     "any value but `0`: the pretty and terse listings name each test's origin after its kind (`NAME: test "
     "unit`)",
     "unset"},
    {"TESTRUN_LEAKS",
     "processes a test leaves running are ended and named after its result: `report` keeps the verdict, "
     "`fail` fails a test that leaked, `ignore` turns process accounting off; any other value is refused "
     "(docs/process-accounting.md)",
     "`report`"},
    {"TESTRUN_KILL_AFTER",
     "a positive number of seconds: a test still running that long after it started has its processes "
     "ended; one that still has not ended 5 seconds later fails as hung and the run ends with its report "
     "(docs/process-accounting.md)",
     "unset: no bound"},
    {"TESTRUN_ACCOUNTING",
     "how each test's processes are found: `auto` a cgroup per test where the runner may make cgroups "
     "(Linux), else the environment marker; `cgroup` a cgroup or refuse to run; `marker` the marker and "
     "the orphans the runner is given; any other value is refused (docs/process-accounting.md)",
     "`auto`"},
    {"TESTRUN_RETRIES",
     "a whole number from 0 to 100: a test that fails runs again, up to that many more times; one that "
     "passes "
     "on a retry is flaky (docs/retries-and-stress.md)",
     "`0`: no retry"},
    {"TESTRUN_FLAKY",
     "`fail`: a flaky test fails the run (status 101), still reported as flaky; `pass`: it passes", "`pass`"},
    {"TESTRUN_STRESS",
     "a count (`500`) or a duration (`30s`, `10m`, `2h`): every selected test runs that many times, or again "
     "and "
     "again for that long, as interleaved parallel instances `NAME#K`, with a stress summary per test "
     "(docs/retries-and-stress.md)",
     "unset"},
    {"TESTRUN_ATTEMPT",
     "set by the runner in the environment of every process a test starts (and of the child copy of the "
     "executable that runs a test out of process): the test's attempt, 1 for the first",
     "`1`"},
    {"TEST_TOTAL_SHARDS",
     "number of shards the run is split into (with `TEST_SHARD_INDEX`); a whole number above 0", "unset"},
    {"TEST_SHARD_INDEX",
     "this process runs the selected tests whose position (before any shuffle) modulo "
     "`TEST_TOTAL_SHARDS` is this index; `--list` lists that share too",
     "unset"},
    {"TEST_SHARD_STATUS_FILE", "a file a run creates (empty) to show that it honours sharding", "unset"},
    {"XML_OUTPUT_FILE", "a run also writes its JUnit document to this file, whatever `--format` says",
     "unset"},
    {"TESTBRIDGE_TEST_ONLY",
     "one more name filter, matched like a command-line filter (substring, or whole name with "
     "`--exact`); a test must match it as well as the command line's filters; empty filters nothing",
     "unset"},
}};

}  // namespace runner
