// brain_split against the bundled daemon's quick faults: each failed test
// shows the fixture's record, whose lines explain the failure, just before
// its unchanged panic report, in the pretty and the JSON report; a passing
// test shows none. BRAIN_SPLIT_KEEP_HOME keeps a failed test's home only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "brain_split_record_support.hpp"
#include "support/e2e_support.hpp"

namespace {

using testing::HasSubstr;

struct RecordRow {
  const char* label;
  std::string fault;
  const char* test;
  std::string message;
  std::vector<std::string> lines;  // masked record lines, in this order
};

// GoogleTest finds this overload by argument lookup and prints a failing row by its label; without
// it the row would come out as a dump of its bytes.
void PrintTo(const RecordRow& row, std::ostream* out) { *out << row.label; }

// These expected lines carry P1, P2 and P3 where the record has pids, which differ from run to
// run. FIRST_UP and FIRST_KILLED both use P2, since the brain that gets killed is the one the
// breadcrumb named; the rows use P3 for the breadcrumb after the kill.
const std::string STARTED = "started VANT daemon run: pid P1";
const std::string FIRST_UP = "breadcrumb names pid P2";
const std::string FIRST_KILLED = "taskkill /PID P2 /F /T: exit 0";
const std::string RUNNING = "vant daemon run is running";
const std::string EXITED = "vant daemon run exited with status 0";
const std::string ANSWERS = "status: running, exit 0";

std::vector<RecordRow> quick_rows() {
  // A fault appears once per test when the two tests trip over it at different checks. With
  // broker-exit-after-respawn the broker test ends on EXITED, while the seed test fails on its
  // status probe. Adding status-always-running lets the seed test past that probe, so its row ends
  // on EXITED as well.
  return {
      {"broker_exit_on_ready_broker",
       "broker-exit-on-ready",
       e2e::BROKER_TEST,
       "broker must still be running after the brain came up",
       {"home HOME", STARTED, FIRST_UP, EXITED}},
      {"broker_exit_on_ready_seed",
       "broker-exit-on-ready",
       e2e::SEED_TEST,
       "seed anchor must answer once the daemon is up",
       {"home HOME", STARTED, FIRST_UP}},
      {"broker_exit_after_respawn_broker",
       "broker-exit-after-respawn",
       e2e::BROKER_TEST,
       "broker must survive the brain death (it is the always-up anchor)",
       {STARTED, FIRST_UP, RUNNING, FIRST_KILLED, "breadcrumb names pid P3", EXITED}},
      {"broker_exit_after_respawn_seed",
       "broker-exit-after-respawn",
       e2e::SEED_TEST,
       "seed anchor must still answer after the brain respawned",
       {STARTED, FIRST_UP, ANSWERS, FIRST_KILLED, "breadcrumb names pid P3"}},
      {"broker_exit_after_respawn_always_running_seed",
       "broker-exit-after-respawn,status-always-running",
       e2e::SEED_TEST,
       "broker must survive the brain cycle (it is the anchor)",
       {STARTED, FIRST_UP, ANSWERS, FIRST_KILLED, "breadcrumb names pid P3", EXITED}},
      {"status_silent_seed",
       "status-silent",
       e2e::SEED_TEST,
       "seed anchor must answer once the daemon is up",
       {STARTED, FIRST_UP}},
      {"status_drop_seed",
       "status-drop-on-brain-death",
       e2e::SEED_TEST,
       "seed anchor dropped during a brain respawn \xE2\x80\x94 it must not ride the brain",
       {STARTED, FIRST_UP, ANSWERS, FIRST_KILLED}},
  };
}

// The record's last status line, for the faults where the status answer is
// what failed: "not running", whatever the daemon printed.
bool ends_in_status_refusal(const std::vector<std::string>& record) {
  // The exit field takes any text without blanks and the quoted part may be empty, so `status: not
  // running, exit 3, said ""` matches while ANSWERS does not.
  static const std::regex refusal(R"(status: not running, exit \S+, said ".*")");
  // Walks backwards because a record may hold earlier good answers: in the status_drop_seed row
  // ANSWERS comes before the kill, and only the probe after it was refused.
  for (auto it = record.rbegin(); it != record.rend(); ++it) {
    if (it->starts_with("status: ")) return std::regex_match(*it, refusal);
  }
  // A record without a status line counts as no refusal, so the caller's check fails instead of
  // passing unnoticed.
  return false;
}

class BrainSplitRecord : public testing::TestWithParam<RecordRow> {};

TEST_P(BrainSplitRecord, FailedTestShowsARecordThatExplainsIt) {
  const auto& row = GetParam();
  // Each format pairs its arguments with the function that cuts the test's captured text out of
  // that report; everything after the cut is checked the same way for both.
  const struct {
    const char* format;
    std::vector<std::string> args;
    std::string (*captured)(const std::string&, const std::string&);
  } formats[] = {
      {"pretty", {row.test}, record_e2e::pretty_captured},
      {"json", {"-Z", "unstable-options", "--format", "json", row.test}, record_e2e::json_captured},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.format);
    const auto result = e2e::brain_split(format.args, e2e::with(e2e::UNSTABLE, "VANT_FAULT", row.fault));
    // A timeout ends the whole test here, so the JSON run is not tried after a pretty run that
    // hung.
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 101) << result.out << result.err;
    const auto captured = record_e2e::split_captured(format.captured(result.out, row.test));
    // Rows may leave lines out: status_silent_seed stops at FIRST_UP, although the check below
    // wants a later status line in the same record.
    record_e2e::expect_in_order(captured.record, row.lines);
    // Picks the four rows whose message blames the status answer. The fifth seed row fails with
    // "broker must survive the brain cycle" while status still answers, so a refusal must not be
    // demanded there.
    if (row.message.starts_with("seed anchor must") || row.message.starts_with("seed anchor dropped")) {
      EXPECT_TRUE(ends_in_status_refusal(captured.record)) << testing::PrintToString(captured.record);
    }
    record_e2e::expect_panic_report_after(captured.after_record, row.test, row.message);
  }
}

INSTANTIATE_TEST_SUITE_P(QuickFaults, BrainSplitRecord, testing::ValuesIn(quick_rows()),
                         [](const testing::TestParamInfo<RecordRow>& row_info) {
                           // The label becomes the end of the test's name, so it must be unique
                           // among the rows and hold only letters, digits and underscores.
                           return std::string(row_info.param.label);
                         });

// The home a failed scenario ran in, as its record names it.
std::string kept_home(const std::string& captured) {
  // The pattern needs a line break on both sides and a time with three decimals: from "  +0.512s
  // home kept: /tmp/x (BRAIN_SPLIT_KEEP_HOME=1)" on a line of its own, group 1 is "/tmp/x".
  static const std::regex kept(R"(\n +\+\d+\.\d{3}s  home kept: (.*) \(BRAIN_SPLIT_KEEP_HOME=1\)\n)");
  std::smatch match;
  return std::regex_search(captured, match, kept) ? match[1].str() : "";
}

TEST(BrainSplitKeepHome, KeepsAndNamesTheHomeOfAFailedTestOnly) {
  // The seed test fails at its first status probe; the broker test, which
  // never asks for status, passes.
  const auto result = e2e::brain_split({"--test-threads", "2"},
                                       {{"VANT_FAULT", "status-silent"}, {"BRAIN_SPLIT_KEEP_HOME", "1"}});
  EXPECT_EQ(result.exit_code, 101) << result.out;
  EXPECT_THAT(result.out, HasSubstr(std::string("test ") + e2e::BROKER_TEST + " ... ok\n"));
  const std::string home = kept_home(record_e2e::pretty_captured(result.out, e2e::SEED_TEST));
  // Stops before an empty path can reach the directory check and the removal below.
  ASSERT_FALSE(home.empty()) << result.out;
  EXPECT_TRUE(std::filesystem::is_directory(home)) << home;
  // Searching the whole report gives its first "home kept" line, so a home named for the broker
  // test ahead of the seed test's would differ here.
  EXPECT_EQ(kept_home(result.out), home) << "only the failed test keeps its home:\n" << result.out;
  std::error_code ignored;
  // The run leaves this home behind on purpose, so the test has to delete it; the error_code
  // overload keeps a failed removal from throwing.
  std::filesystem::remove_all(home, ignored);
}

// A passing test writes no record, whatever the report: its captured output
// stays empty, so even --show-output shows nothing of it.
TEST(BrainSplitKeepHome, PassingRunShowsNoRecordInAnyFormat) {
  const std::vector<std::vector<std::string>> formats = {{},
                                                         {"--format", "terse"},
                                                         {"-Z", "unstable-options", "--format", "json"},
                                                         {"-Z", "unstable-options", "--format", "junit"}};
  for (const auto& format : formats) {
    // Four formats, each with and without --show-output, make eight runs.
    for (const bool show_output : {false, true}) {
      std::vector<std::string> args = format;
      args.insert(args.end(), {"--test-threads", "2"});
      if (show_output) args.push_back("--show-output");
      SCOPED_TRACE(testing::PrintToString(args));
      // Keeping homes is switched on so that a passing test is seen to ignore it.
      const auto result = e2e::brain_split(args, e2e::with(e2e::UNSTABLE, "BRAIN_SPLIT_KEEP_HOME", "1"));
      EXPECT_EQ(result.exit_code, 0) << result.out;
      EXPECT_EQ(result.err, "");
      EXPECT_THAT(result.out, testing::Not(HasSubstr("fixture record")));
      // An empty captured output gets no section of its own, even here.
      EXPECT_THAT(result.out, testing::Not(HasSubstr("stdout ----"))) << result.out;
    }
  }
}

TEST(BrainSplitKeepHome, BadValueIsAnErrorBeforeAnythingRuns) {
  // Near misses matter here: the empty string is set but is not 0, and "1 " must not be trimmed to
  // 1. The last value carries an escape byte for the check on stderr below.
  for (const std::string value : {"yes", "", "2", "1 ", "\x1b[31m"}) {
    SCOPED_TRACE(value);
    const auto result = e2e::brain_split({"--list"}, {{"BRAIN_SPLIT_KEEP_HOME", value}});
    EXPECT_EQ(result.exit_code, 101);
    // Empty output shows that the value is checked before --list prints its names.
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("error: BRAIN_SPLIT_KEEP_HOME must be 0 or 1, not \"")) << result.err;
    EXPECT_TRUE(result.err.ends_with("\"\n")) << result.err;
    // The message quotes the value, but a raw escape byte must not reach the terminal.
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
  }
  // The same arguments with a valid value succeed, so the failures above come from the value
  // alone.
  EXPECT_EQ(e2e::brain_split({"--list"}, {{"BRAIN_SPLIT_KEEP_HOME", "0"}}).exit_code, 0);
}

}  // namespace
