// The pool's deadline queue and the job's thread scope: finished tests ahead
// of a running one never hide its long-running warning nor earn one of their
// own, the warning names the right row, and a job run on the calling thread
// gives that thread its name back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runner/core/panic.hpp"
#include "runner/core/thread_name.hpp"
#include "runner/execute/execute.hpp"
#include "runner/execute/launch.hpp"

namespace {

using namespace std::chrono_literals;
using runner::BodyResult;
using runner::TestCase;
namespace event = runner::event;

TestCase row(std::string name, std::chrono::milliseconds sleep) {
  TestCase test;
  test.source_path = "rows/" + name + ".cpp";
  test.name.text = std::move(name);
  test.origin = runner::TestOrigin::integration;
  test.body = runner::DynTestFn([sleep]() -> BodyResult {
    std::this_thread::sleep_for(sleep);
    return std::nullopt;
  });
  return test;
}

// Timed-out events as "name@source_path", completions as "done name".
std::vector<std::string> run_pool(const std::vector<TestCase>& rows, std::chrono::milliseconds period) {
  std::vector<std::string> lines;
  runner::RunOptions options;
  options.test_threads = 2;
  const runner::DispatchEvent record = [&](const runner::RunEvent& e) -> runner::IoResult {
    if (const auto* t = std::get_if<event::TestTimedOut>(&e)) {
      lines.push_back("timeout " + t->test.name.text + "@" + t->test.source_path);
    }
    if (const auto* c = std::get_if<event::TestCompleted>(&e)) {
      lines.push_back("done " + c->completion.test.name.text);
    }
    return {};
  };
  EXPECT_TRUE(runner::execute_tests(options, rows, record, {.long_running_period = period}));
  return lines;
}

TEST(ExecuteDeadlineQueue, QuickTestsAheadOfASlowOneLeaveItsWarningIntactAndGetNone) {
  std::vector<TestCase> rows{row("first", 0ms), row("slow", 500ms)};
  for (int index = 0; index < 20; ++index) rows.push_back(row("quick" + std::to_string(index), 0ms));
  const auto lines = run_pool(rows, 200ms);
  EXPECT_THAT(lines, testing::Contains(testing::StartsWith("timeout")).Times(1));
  // The warning carries the slow row's own attributes and comes before its
  // completion, which is the last event of the run.
  const auto warning = std::find(lines.begin(), lines.end(), "timeout slow@rows/slow.cpp");
  ASSERT_NE(warning, lines.end());
  EXPECT_EQ(lines.back(), "done slow");
  EXPECT_EQ(lines.size(), rows.size() + 1);
}

TEST(ExecuteDeadlineQueue, EveryTestStillRunningAtItsDeadlineIsWarnedOnce) {
  const std::vector<TestCase> rows{row("quick", 0ms), row("slow_a", 400ms), row("slow_b", 400ms)};
  const auto lines = run_pool(rows, 150ms);
  EXPECT_THAT(lines, testing::Contains(testing::StartsWith("timeout")).Times(2));
  EXPECT_THAT(lines, testing::Contains("timeout slow_a@rows/slow_a.cpp"));
  EXPECT_THAT(lines, testing::Contains("timeout slow_b@rows/slow_b.cpp"));
  EXPECT_THAT(lines, testing::Not(testing::Contains(testing::HasSubstr("timeout quick"))));
}

TEST(ExecuteDeadlineQueue, JobRunOnTheCallingThreadRestoresItsName) {
  runner::set_current_thread_name("caller");
  std::string name_in_body;
  TestCase test = row("inline_job", 0ms);
  const auto channel = std::make_shared<runner::ResultChannel>();
  runner::run_in_process(0, test, runner::JobSettings{}, [&]() -> BodyResult {
    name_in_body = runner::current_thread_name();
    return std::nullopt;
  }, channel);
  EXPECT_EQ(name_in_body, "inline_job");
  EXPECT_EQ(runner::current_thread_name(), "caller");
  EXPECT_EQ(channel->receive().test.name.text, "inline_job");
}

}  // namespace
