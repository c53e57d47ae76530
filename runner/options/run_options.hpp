// The accepted command line of one process: the options a run goes by, or
// the fact that the usage was printed (parse_options.hpp parses them).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/options/repetition.hpp"
#include "runner/options/time_limits.hpp"

namespace runner {

enum class ReportFormat { Pretty, Terse, Json, Junit };
enum class ColorChoice { Auto, Always, Never };
enum class RunIgnoredMode { Both, NotIgnored, IgnoredOnly };
// What becomes of processes a test leaves running (TESTRUN_LEAKS): they are
// ended and reported with the verdict unchanged, or the test fails for them,
// or nothing is accounted at all.
enum class LeakPolicy { report, fail, ignore };

// How the processes of each test are accounted for (TESTRUN_ACCOUNTING):
// cgroups where they can be made, cgroups or refuse to run, or the
// environment marker and the orphans the runner is given.
enum class AccountingChoice { automatic, cgroup, marker };

// TESTRUN_KILL_AFTER: how long a test may run before its processes are
// ended, and the value as it was given, for the messages.
struct KillAfter {
  std::chrono::milliseconds limit{0};
  std::string text;
  friend bool operator==(const KillAfter&, const KillAfter&) = default;
};

// This process's part of a run split across machines: it runs the selected
// tests whose position modulo `total` is `index` (index < total).
struct Shard {
  std::uint64_t index = 0;
  std::uint64_t total = 1;
  friend bool operator==(const Shard&, const Shard&) = default;
};

struct RunOptions {
  bool list = false;
  std::vector<std::string> filters;
  bool exact = false;
  std::vector<std::string> skip;
  RunIgnoredMode ignored_mode = RunIgnoredMode::NotIgnored;
  bool exclude_should_panic = false;
  bool run_tests = true;
  bool run_benchmarks = false;
  bool force_run_in_process = false;
  bool fail_fast = false;
  std::optional<std::string> log_file;
  bool no_capture = false;
  bool show_output = false;
  ColorChoice color = ColorChoice::Auto;
  ReportFormat format = ReportFormat::Pretty;
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  std::optional<std::size_t> test_threads;
  std::optional<TimeLimits> time_limits;
  bool ensure_time = false;
  bool panic_aborts = false;
  // Set by a test system that starts the executable (test_system.hpp): one
  // more name filter, the shard to run, a file to touch, and a file that
  // gets the JUnit document besides the console report.
  std::optional<std::string> test_only;
  std::optional<Shard> shard;
  std::optional<std::string> shard_status_file;
  std::optional<std::string> xml_output_file;
  bool list_origins = false;  // listing lines name each test's origin
  LeakPolicy leaks = LeakPolicy::report;
  AccountingChoice accounting = AccountingChoice::automatic;
  std::optional<KillAfter> kill_after;  // unset: no bound
  RepeatSettings repeat;                // TESTRUN_RETRIES, TESTRUN_FLAKY, TESTRUN_STRESS

  friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

// Runner environment variables read while parsing.
inline constexpr const char* UNSTABLE_VAR = "TESTRUN_UNSTABLE";
inline constexpr const char* NOCAPTURE_VAR = "TESTRUN_NOCAPTURE";
inline constexpr const char* LIST_ORIGINS_VAR = "TESTRUN_LIST_ORIGINS";
inline constexpr const char* SHUFFLE_VAR = "TESTRUN_SHUFFLE";
inline constexpr const char* SHUFFLE_SEED_VAR = "TESTRUN_SHUFFLE_SEED";
inline constexpr const char* LEAKS_VAR = "TESTRUN_LEAKS";
inline constexpr const char* KILL_AFTER_VAR = "TESTRUN_KILL_AFTER";
inline constexpr const char* ACCOUNTING_VAR = "TESTRUN_ACCOUNTING";

struct UsageShown {
  friend bool operator==(UsageShown, UsageShown) = default;
};

using ParsedOptions = std::variant<RunOptions, UsageShown>;

}  // namespace runner
