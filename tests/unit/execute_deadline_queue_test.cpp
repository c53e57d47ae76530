// The pool's deadline queue and the job's thread scope: finished tests ahead
// of a running one never hide its long-running warning nor earn one of their
// own, each running test is warned at its own deadline, the warning names the
// right row, and a job run on the calling thread gives that thread its name
// back. The pool runs on a fake clock the test bodies advance, and the bodies
// wait on gates the run's events open, so every event order is fixed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "execute_pool_doubles.hpp"
#include "runner/core/panic.hpp"
#include "runner/core/thread_name.hpp"
#include "runner/execute/execute.hpp"
#include "runner/execute/launch.hpp"

namespace {

using namespace std::chrono_literals;
using pool_doubles::FakePoolTime;
using pool_doubles::Gate;
using runner::BodyResult;
using runner::TestCase;
namespace event = runner::event;

constexpr auto PERIOD = 60s;

TestCase row(
    std::string name, std::function<BodyResult()> body = [] { return BodyResult{}; }) {
  TestCase test;
  test.source_path = "rows/" + name + ".cpp";
  test.name.text = std::move(name);
  test.origin = runner::TestOrigin::integration;
  test.body = runner::DynTestFn(std::move(body));
  return test;
}

// Runs the rows on two threads under `time`. Events are recorded as
// "start name", "timeout name@source_path" and "done name"; `on_line` sees
// each line as it is recorded, on the driver's thread.
std::vector<std::string> run_pool(const std::vector<TestCase>& rows, FakePoolTime& time,
                                  const std::function<void(const std::string&)>& on_line) {
  std::vector<std::string> lines;
  runner::RunOptions options;
  options.test_threads = 2;
  const auto add = [&](std::string line) {
    lines.push_back(line);
    on_line(line);
  };
  const runner::RunEventHandler record = [&](const runner::RunEvent& e) -> runner::IoResult {
    if (const auto* s = std::get_if<event::TestStarted>(&e)) add("start " + s->test->name.text);
    if (const auto* t = std::get_if<event::TestTimedOut>(&e)) {
      add("timeout " + t->test->name.text + "@" + t->test->source_path);
    }
    if (const auto* c = std::get_if<event::TestCompleted>(&e)) {
      const bool passed = std::holds_alternative<runner::outcome::Passed>(c->completion.outcome);
      add("done " + c->completion.test->name.text + (passed ? "" : " (failed)"));
    }
    return {};
  };
  EXPECT_TRUE(runner::execute_tests(options, rows, record, {.long_running_period = PERIOD, .time = &time}));
  return lines;
}

TEST(ExecuteDeadlineQueue, QuickTestsAheadOfASlowOneLeaveItsWarningIntactAndGetNone) {
  // Every row starts at time 0. The quick rows finish while time stands
  // still; then the slow row moves time to its deadline and stays until its
  // warning is out. The finished rows' deadlines pass at the same moment.
  constexpr int QUICK = 20;
  FakePoolTime time;
  Gate quick_done;
  Gate warned;
  std::vector<TestCase> rows{row("first"), row("slow", [&]() -> BodyResult {
                               if (!quick_done.wait()) return pool_doubles::never_opened("quick done");
                               time.advance(PERIOD);
                               if (!warned.wait()) return pool_doubles::never_opened("warned");
                               return std::nullopt;
                             })};
  for (int index = 0; index < QUICK; ++index) rows.push_back(row("quick" + std::to_string(index)));
  int finished = 0;
  const auto lines = run_pool(rows, time, [&](const std::string& line) {
    if (line.starts_with("done ") && ++finished == QUICK + 1) quick_done.open();
    if (line == "timeout slow@rows/slow.cpp") warned.open();
  });
  EXPECT_THAT(lines, testing::Contains(testing::StartsWith("timeout")).Times(1));
  // The warning carries the slow row's own attributes and comes just before
  // its completion, which is the last event of the run.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "timeout slow@rows/slow.cpp");
  EXPECT_EQ(lines.back(), "done slow");
  EXPECT_EQ(lines.size(), 2 * rows.size() + 1);
}

TEST(ExecuteDeadlineQueue, EachRunningTestIsWarnedOnceAtItsOwnDeadline) {
  // quick and slow_a start at 0; then quick moves time to half a period and ends,
  // so slow_b starts there. slow_a then moves time to its deadline (slow_b
  // has run half a period: no warning yet), and once slow_a is done slow_b
  // moves time to its own deadline.
  FakePoolTime time;
  Gate a_started;
  Gate b_started;
  Gate a_warned;
  Gate a_done;
  Gate b_warned;
  const std::vector<TestCase> rows{row("quick",
                                       [&]() -> BodyResult {
                                         // Not before slow_a's deadline is set.
                                         if (!a_started.wait())
                                           return pool_doubles::never_opened("a started");
                                         time.advance(PERIOD / 2);
                                         return std::nullopt;
                                       }),
                                   row("slow_a",
                                       [&]() -> BodyResult {
                                         if (!b_started.wait())
                                           return pool_doubles::never_opened("b started");
                                         time.advance(PERIOD / 2);
                                         if (!a_warned.wait()) return pool_doubles::never_opened("a warned");
                                         return std::nullopt;
                                       }),
                                   row("slow_b", [&]() -> BodyResult {
                                     if (!a_done.wait()) return pool_doubles::never_opened("a done");
                                     time.advance(PERIOD / 2);
                                     if (!b_warned.wait()) return pool_doubles::never_opened("b warned");
                                     return std::nullopt;
                                   })};
  const auto lines = run_pool(rows, time, [&](const std::string& line) {
    if (line == "start slow_a") a_started.open();
    if (line == "start slow_b") b_started.open();
    if (line == "timeout slow_a@rows/slow_a.cpp") a_warned.open();
    if (line == "done slow_a") a_done.open();
    if (line == "timeout slow_b@rows/slow_b.cpp") b_warned.open();
  });
  EXPECT_THAT(lines, testing::ElementsAre("start quick", "start slow_a", "done quick", "start slow_b",
                                          "timeout slow_a@rows/slow_a.cpp", "done slow_a",
                                          "timeout slow_b@rows/slow_b.cpp", "done slow_b"));
}

TEST(ExecuteDeadlineQueue, JobRunOnTheCallingThreadRestoresItsName) {
  runner::set_current_thread_name("caller");
  std::string name_in_body;
  TestCase test = row("inline_job");
  const auto channel = std::make_shared<runner::ResultChannel>();
  runner::run_in_process(
      0, test, runner::JobSettings{},
      [&]() -> BodyResult {
        name_in_body = runner::current_thread_name();
        return std::nullopt;
      },
      channel);
  EXPECT_EQ(name_in_body, "inline_job");
  EXPECT_EQ(runner::current_thread_name(), "caller");
  EXPECT_EQ(channel->receive().test->name.text, "inline_job");
}

}  // namespace
