// The driver's event handling: log lines per outcome, the order log line ->
// reporter -> tally, the first I/O error stopping an event. (No event handled
// once an interrupt is being cleaned up: driver_dispatch_posix_test.cpp.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "runner/driver/dispatch.hpp"
#include "dispatch_doubles.hpp"

namespace {

using namespace std::chrono_literals;
namespace outcome = runner::outcome;
using runner::IoResult;

using dispatch_doubles::completion;
using dispatch_doubles::RecordingReporter;

// A file that can't be read gives the text "<unreadable>", so a missing log shows up as a plain
// mismatch in the comparison below.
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
  // The completion holds its test as a pointer to const. The test itself is a non-const element of
  // the deque in completion_tests(), so casting the const away is well defined. The copy of this
  // completion placed in the list below points at the same test and so sees the message.
  const_cast<runner::TestCase*>(ignored_with_reason.test)->ignore_message = "needs a network";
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
  // The log is read only after the dispatcher is gone, which is why it sits in an optional: it can
  // be destroyed in the middle of the test. The tally and the reporter are separate locals and
  // stay usable for the checks that follow.
  dispatcher.reset();
  // Lines come in dispatch order. A time is added only when the completion has one, in seconds
  // with three decimals: 1500ms gives <1.500s> and 2ms gives <0.002s>. A line feed inside a
  // failure message is written as it is, so "why\nnot" spreads its entry over two lines.
  EXPECT_EQ(read_all(path),
            "ok ok_test\n"
            "ok timed <1.500s>\n"
            "failed bad\n"
            "failed: why\nnot bad_msg\n"
            "ignored skip\n"
            "ignored: needs a network skip_why\n"
            "failed (time limit exceeded) slow <0.002s>\n");
  EXPECT_EQ(tally.passed, 2u);
  // The three are bad, bad_msg and slow: a test over its time limit counts as failed.
  EXPECT_EQ(tally.failed, 3u);
  EXPECT_EQ(tally.ignored, 2u);
}

TEST(RunEventHandler, RunEventsReachTallyAndReporterInOrder) {
  runner::RunTally tally;
  RecordingReporter reporter;
  runner::EventDispatcher dispatcher(reporter, tally);
  runner::TestCase a;
  a.name.text = "a";
  // The filtered count goes to the tally alone; the first call the reporter records is run_start.
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::FilteredOut{3}));
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::Selected{2, std::nullopt}));
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::TestStarted{&a}));
  // A timeout notice does not end the test: its completion still follows and counts by its own
  // outcome, here as passed.
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::TestTimedOut{&a}));
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::TestCompleted{completion("a", outcome::Passed{})}));
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::TestCompleted{completion("b", outcome::Passed{})}));
  EXPECT_EQ(tally.filtered_out, 3u);
  EXPECT_EQ(tally.total, 2u);
  // The reporter sees the tally before it counts the test being reported.
  EXPECT_EQ(reporter.calls, (std::vector<std::string>{"run_start 2", "start a", "timeout a",
                                                      "result a passed=0", "result b passed=1"}));
}

// A test's leaks reach the reporter with its result, and only with it: the
// next result carries none.
TEST(RunEventHandler, LeaksTravelWithTheirTestsResult) {
  runner::RunTally tally;
  RecordingReporter reporter;
  runner::EventDispatcher dispatcher(reporter, tally);
  auto leaking = completion("a", outcome::Passed{});
  // The recorder prints only the pids, so the second leak, with its empty texts, still shows up as
  // 42.
  leaking.leaks = {runner::LeakedProcess{41, "/bin/sleep", "sleep 9"}, runner::LeakedProcess{42, "", ""}};
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::TestCompleted{leaking}));
  ASSERT_TRUE(dispatcher.dispatch_event(runner::event::TestCompleted{completion("b", outcome::Passed{})}));
  EXPECT_EQ(reporter.calls,
            (std::vector<std::string>{"result a leak 41 leak 42 passed=0", "result b passed=1"}));
}

TEST(RunEventHandler, ReporterErrorLeavesTheTallyUntouched) {
  runner::RunTally tally;
  RecordingReporter reporter;
  // The recorder now returns the error before it notes the call; the dispatcher must hand that
  // error back and skip the tally step that comes after the reporter.
  reporter.fail_results = true;
  runner::EventDispatcher dispatcher(reporter, tally);
  const auto result =
      dispatcher.dispatch_event(runner::event::TestCompleted{completion("a", outcome::Passed{})});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), platform::ErrorKind::broken_pipe);
  EXPECT_EQ(tally.passed, 0u);
  EXPECT_TRUE(tally.successes.empty());
}

}  // namespace
