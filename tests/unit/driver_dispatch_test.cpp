// The driver's event handling: log lines per outcome, the order log line ->
// reporter -> tally, the first I/O error stopping an event, and no event
// handled once an interrupt is being cleaned up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.hpp"
#include "platform/interrupt.hpp"
#include "platform/process.hpp"
#include "platform/temp_dir.hpp"
#include "runner/driver/dispatch.hpp"

namespace {

using namespace std::chrono_literals;
namespace outcome = runner::outcome;
using runner::IoResult;

// Records the calls it gets, with the tally's passed count at each result.
class RecordingReporter final : public runner::Reporter {
 public:
  std::vector<std::string> calls;
  bool fail_results = false;

  IoResult on_discovery_start() override { return {}; }
  IoResult on_test_discovered(const runner::TestCase&, std::string_view) override { return {}; }
  IoResult on_discovery_finish(std::size_t, std::size_t, std::size_t) override { return {}; }
  IoResult on_run_start(std::size_t count, std::optional<std::uint64_t>) override {
    calls.push_back("run_start " + std::to_string(count));
    return {};
  }
  IoResult on_test_start(const runner::TestCase& test) override {
    calls.push_back("start " + test.name.text);
    return {};
  }
  IoResult on_timeout(const runner::TestCase& test) override {
    calls.push_back("timeout " + test.name.text);
    return {};
  }
  IoResult on_result(const runner::TestCase& test, const runner::TestOutcome&,
                     std::optional<runner::Duration>, std::string_view,
                     const runner::RunTally& tally) override {
    if (fail_results) return std::unexpected(platform::Error(platform::ErrorKind::broken_pipe, "gone"));
    calls.push_back("result " + test.name.text + " passed=" + std::to_string(tally.passed));
    return {};
  }
  runner::IoValue<bool> on_run_finish(const runner::RunTally&) override { return true; }
  IoResult on_merged_doctest_times(double, double) override { return {}; }
};

runner::TestCompletion completion(std::string name, runner::TestOutcome result,
                                  std::optional<runner::Duration> time = std::nullopt) {
  runner::TestCompletion c;
  c.test.name.text = std::move(name);
  c.outcome = std::move(result);
  c.exec_time = time;
  return c;
}

std::string read_all(const std::string& path) { return platform::read_file(path).value_or("<unreadable>"); }

TEST(RunEventHandler, CompletedTestsWriteOneLogLinePerOutcome) {
  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir);
  const std::string path = dir->path() + "/run.log";
  runner::RunTally tally;
  RecordingReporter reporter;
  // The dispatcher owns the log file and closes it when it goes.
  auto dispatcher = std::make_optional<runner::EventDispatcher>(reporter, tally,
                                                                platform::OutputFile::create(path).value());

  auto ignored_with_reason = completion("skip_why", outcome::Ignored{});
  ignored_with_reason.test.ignore_message = "needs a network";
  const std::vector<runner::TestCompletion> completions{
      completion("ok_test", outcome::Passed{}),
      completion("timed", outcome::Passed{}, 1500ms),
      completion("bad", outcome::Failed{}),
      completion("bad_msg", outcome::FailedWithMessage{"why\nnot"}),
      completion("skip", outcome::Ignored{}),
      ignored_with_reason,
      completion("slow", outcome::TimeLimitExceeded{}, 2ms),
  };
  for (const auto& c : completions) {
    ASSERT_TRUE(dispatcher->dispatch_event(runner::event::TestCompleted{c}));
  }
  dispatcher.reset();
  EXPECT_EQ(read_all(path),
            "ok ok_test\n"
            "ok timed <1.500s>\n"
            "failed bad\n"
            "failed: why\nnot bad_msg\n"
            "ignored skip\n"
            "ignored: needs a network skip_why\n"
            "failed (time limit exceeded) slow <0.002s>\n");
  EXPECT_EQ(tally.passed, 2u);
  EXPECT_EQ(tally.failed, 3u);
  EXPECT_EQ(tally.ignored, 2u);
}

TEST(RunEventHandler, RunEventsReachTallyAndReporterInOrder) {
  runner::RunTally tally;
  RecordingReporter reporter;
  runner::EventDispatcher dispatcher(reporter, tally);
  runner::TestCase a;
  a.name.text = "a";
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::FilteredOut{3}));
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::Selected{2, std::nullopt}));
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::TestStarted{a}));
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::TestTimedOut{a}));
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::TestCompleted{completion("a", outcome::Passed{})}));
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::TestCompleted{completion("b", outcome::Passed{})}));
  EXPECT_EQ(tally.filtered_out, 3u);
  EXPECT_EQ(tally.total, 2u);
  // The reporter sees the tally before it counts the test being reported.
  EXPECT_EQ(reporter.calls, (std::vector<std::string>{"run_start 2", "start a", "timeout a",
                                                      "result a passed=0", "result b passed=1"}));
}

TEST(RunEventHandler, ReporterErrorLeavesTheTallyUntouched) {
  runner::RunTally tally;
  RecordingReporter reporter;
  reporter.fail_results = true;
  runner::EventDispatcher dispatcher(reporter, tally);
  const auto result =
      dispatcher.dispatch_event(runner::event::TestCompleted{completion("a", outcome::Passed{})});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), platform::ErrorKind::broken_pipe);
  EXPECT_EQ(tally.passed, 0u);
  EXPECT_TRUE(tally.successes.empty());
}

// While an interrupt's clean-up is under way, a result that comes in (as
// when a test fails because the clean-up stopped its daemon) reaches neither
// the reporter nor the log: the dispatcher waits for the clean-up to end the
// process by the signal. A child that ignores SIGTERM keeps the clean-up busy
// for its grace period, long after the result came in.
TEST(RunEventHandler, NothingIsReportedOnceAnInterruptIsBeingCleanedUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto scratch = platform::TempDir::create();
  ASSERT_TRUE(scratch);
  const std::string ready = scratch->path() + "/ready";
  const auto statement = [&] {
    if (!platform::install_interrupt_cleanup()) std::_Exit(90);
    platform::Command stubborn;
    stubborn.program = "/bin/sh";
    stubborn.args = {"-c", "trap '' TERM; echo > \"$1\"; exec sleep 30", "sh", ready};
    stubborn.stdin_mode = platform::StdinMode::empty;
    auto child = platform::spawn(stubborn);
    if (!child) std::_Exit(91);
    for (int waited = 0; !platform::path_exists(ready); ++waited) {
      if (waited == 500) std::_Exit(92);
      std::this_thread::sleep_for(10ms);
    }

    std::raise(SIGTERM);
    runner::RunTally tally;
    RecordingReporter reporter;
    runner::EventDispatcher dispatcher(reporter, tally);
    (void)dispatcher.dispatch_event(runner::event::TestCompleted{completion("late", outcome::Failed{})});
    for (const auto& call : reporter.calls) std::cerr << call << "\n";
    platform::hold_exit_during_interrupt();
    std::_Exit(0);
  };
  EXPECT_EXIT(statement(), ::testing::KilledBySignal(SIGTERM),
              ::testing::Not(::testing::HasSubstr("result late")));
}

}  // namespace
