// brain_split against the bundled daemon's faults that make both tests wait
// out a 30-second window: each failed test's record explains the failure
// (for the no-respawn fault: the killed pid, taskkill's exit 0, the
// breadcrumb naming that pid for the whole window, the broker alive), just
// before its unchanged panic report, in the pretty and the JSON report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "brain_split_record_support.hpp"
#include "support/e2e_support.hpp"

namespace {

struct WindowRow {
  const char* label;
  std::string fault;
  bool json;
};

void PrintTo(const WindowRow& row, std::ostream* out) { *out << row.label; }

const std::string STARTED = "started VANT daemon run: pid P1";
const std::string FIRST_UP = "breadcrumb names pid P2";
const std::string KILLED = "taskkill /PID P2 /F /T: exit 0";
const std::string RUNNING = "vant daemon run is running";
const std::string STILL_THERE = "breadcrumb names pid P2 (N times, until +T)";
// The give-up: the killed brain's tree killed again with the broker held,
// the broker terminated. The brain is gone, so the second kill finds nothing.
const std::vector<std::string> GIVE_UP = {RUNNING, "vant daemon run suspended",
                                          "taskkill /PID P2 /F /T: exit 128, said \"...\"",
                                          "vant daemon run terminated"};

std::vector<std::string> joined(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// The record's lines for `test` under `fault`, after any lines of a
// breadcrumb that was not there yet.
std::vector<std::string> expected_record(const std::string& fault, const std::string& test) {
  const bool broker = test == e2e::BROKER_TEST;
  if (fault == "no-ready") {
    return {"home HOME", STARTED, "breadcrumb missing (N times, until +T)", RUNNING,
            "vant daemon run terminated"};
  }
  if (broker) return joined({"home HOME", STARTED, FIRST_UP, RUNNING, KILLED, STILL_THERE}, GIVE_UP);
  return joined({"home HOME", STARTED, FIRST_UP, "status: running, exit 0", KILLED,
                 "status: running, exit 0 (N times, until +T)", STILL_THERE},
                GIVE_UP);
}

std::string expected_message(const std::string& fault, const std::string& test) {
  const bool broker = test == e2e::BROKER_TEST;
  if (fault == "no-ready") {
    return broker ? "brain child never signalled ready (no brain.ready breadcrumb)"
                  : "brain child never signalled ready";
  }
  return broker ? "supervisor did not respawn the brain after it was killed"
                : "supervisor did not respawn the brain";
}

// Drops the lines of a breadcrumb that was not there yet ahead of the first
// brain's id (how many polls that takes depends on the machine).
std::vector<std::string> without_early_absence(std::vector<std::string> record, const std::string& fault) {
  if (fault == "no-ready") return record;
  std::erase_if(record, [](const std::string& line) {
    return line.starts_with("breadcrumb missing") || line.starts_with("breadcrumb not valid yet");
  });
  return record;
}

// The span of the fold line "+A  breadcrumb names pid N (K times, until +B)"
// in the raw captured output, in seconds.
double window_span(const std::string& captured) {
  static const std::regex fold(
      R"(\+(\d+\.\d{3})s  breadcrumb names pid \d+ \(\d+ times, until \+(\d+\.\d{3})s\))");
  std::smatch match;
  if (!std::regex_search(captured, match, fold)) return 0;
  return std::stod(match[2]) - std::stod(match[1]);
}

class BrainSplitRecordWindow : public testing::TestWithParam<WindowRow> {};

TEST_P(BrainSplitRecordWindow, EachFailedTestsRecordExplainsItsFailure) {
  const auto& row = GetParam();
  std::vector<std::string> args = {"--test-threads", "2"};
  if (row.json) args.insert(args.begin(), {"-Z", "unstable-options", "--format", "json"});
  const auto result = e2e::brain_split(args, e2e::with(e2e::UNSTABLE, "VANT_FAULT", row.fault));
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 101) << result.out << result.err;
  for (const std::string test : {e2e::BROKER_TEST, e2e::SEED_TEST}) {
    SCOPED_TRACE(test);
    const std::string raw = row.json ? record_e2e::json_captured(result.out, test)
                                     : record_e2e::pretty_captured(result.out, test);
    const auto captured = record_e2e::split_captured(raw);
    EXPECT_EQ(without_early_absence(captured.record, row.fault), expected_record(row.fault, test)) << raw;
    record_e2e::expect_panic_report_after(captured.after_record, test, expected_message(row.fault, test));
    // The breadcrumb kept the killed brain's id for the whole window.
    if (row.fault != "no-ready") {
      EXPECT_GE(window_span(raw), 29.0) << raw;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WindowFaults, BrainSplitRecordWindow,
                         testing::Values(WindowRow{"no_ready_pretty", "no-ready", false},
                                         WindowRow{"no_ready_json", "no-ready", true},
                                         WindowRow{"no_respawn_pretty", "no-respawn", false},
                                         WindowRow{"no_respawn_json", "no-respawn", true},
                                         WindowRow{"same_pid_pretty", "same-pid", false},
                                         WindowRow{"same_pid_json", "same-pid", true}),
                         [](const testing::TestParamInfo<WindowRow>& row_info) {
                           return std::string(row_info.param.label);
                         });

}  // namespace
