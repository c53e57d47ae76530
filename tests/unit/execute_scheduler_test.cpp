// execute_tests with rows built at run time: event order, the long-running
// warning on an injected clock, completion order, fail-fast, ignored tests,
// capture, thread names, timing and dispatch errors. Orders that depend on
// which test finishes first are fixed by gates the run's events open.
#include <deque>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "execute_pool_doubles.hpp"
#include "runner/core/panic.hpp"
#include "runner/core/thread_name.hpp"
#include "runner/core/bencher.hpp"
#include "runner/execute/execute.hpp"

namespace {

using namespace std::chrono_literals;
using pool_doubles::FakePoolTime;
using pool_doubles::Gate;
using runner::BodyResult;
using runner::RunEvent;
using runner::TestCase;
namespace event = runner::event;
namespace outcome = runner::outcome;

// The source path matters to the exception test below, which expects it in the panic report.
TestCase dyn_row(std::string name, runner::DynTestFn body) {
  TestCase test;
  test.name.text = std::move(name);
  test.source_path = "tests/unit/execute_scheduler_test.cpp";
  test.origin = runner::TestOrigin::integration;
  test.body = std::move(body);
  return test;
}

BodyResult pass() { return std::nullopt; }

// Sleeps in real time, for the test that measures execution time; the fake pool clock has no
// effect on it.
runner::DynTestFn sleeping(std::chrono::milliseconds time) {
  return [time]() -> BodyResult {
    std::this_thread::sleep_for(time);
    return std::nullopt;
  };
}

// A body that waits until `gate` opens.
runner::DynTestFn waiting(Gate& gate, std::string name) {
  // The gate is held by reference and must outlive the body, even on a worker still running. The
  // name is copied, as it is needed only if the wait fails.
  return [&gate, name]() -> BodyResult {
    if (!gate.wait()) return pool_doubles::never_opened(name);
    return std::nullopt;
  };
}

// The events of a run as short strings ("start a", "timeout a", "done a ok").
// `on_line` sees each line as it is recorded, on the driver's thread.
struct Recorder {
  std::vector<std::string> lines;
  std::vector<runner::TestCompletion> completions;
  // A deque because adding at its end never moves the elements already there. A vector could
  // reallocate and leave the earlier test pointers dangling.
  std::deque<runner::TestCase> tests;  // what `completions` point at
  // Does nothing by default, so that add() can call it without a check; calling an empty
  // std::function would throw.
  std::function<void(const std::string&)> on_line = [](const std::string&) {};

  void add(std::string line) {
    // The line is copied, not moved, because on_line reads it next. It is stored before on_line
    // can open a gate, so anything a released body causes is recorded after it.
    lines.push_back(line);
    on_line(line);
  }

  runner::RunEventHandler dispatcher() {
    return [this](const RunEvent& e) -> runner::IoResult {
      // An event holds one alternative, so at most one of these checks matches and each event adds
      // at most one line.
      if (auto* f = std::get_if<event::FilteredOut>(&e)) add("filtered " + std::to_string(f->count));
      if (auto* s = std::get_if<event::Selected>(&e)) add("selected " + std::to_string(s->count));
      if (auto* s = std::get_if<event::TestStarted>(&e)) add("start " + s->test->name.text);
      if (auto* t = std::get_if<event::TestTimedOut>(&e)) add("timeout " + t->test->name.text);
      if (auto* c = std::get_if<event::TestCompleted>(&e)) {
        const auto& o = c->completion.outcome;
        // A measured benchmark is neither passed, ignored nor failed, so it shows as "other".
        const char* word = std::holds_alternative<outcome::Passed>(o)    ? "ok"
                           : std::holds_alternative<outcome::Ignored>(o) ? "ignored"
                           : runner::is_failure(o)                       ? "failed"
                                                                         : "other";
        // The run list is gone once the run is: the recorder keeps the test.
        completions.push_back(c->completion);
        // emplace_back returns the stored copy, whose address stays valid for as long as the
        // recorder lives.
        completions.back().test = &tests.emplace_back(*c->completion.test);
        add("done " + c->completion.test->name.text + " " + word);
      }
      return {};
    };
  }
};

runner::RunOptions threads(std::size_t count) {
  runner::RunOptions options;
  options.test_threads = count;
  return options;
}

TEST(Execute, SerialRunReportsEveryStepInOrderAndNeverTimesOut) {
  // Row a runs for ten periods of the pool's clock.
  FakePoolTime time;
  const std::vector<TestCase> rows{dyn_row("a",
                                           [&]() -> BodyResult {
                                             // Moves the clock by 100ms against a period of 10ms.
                                             // A run on one thread sends no warning even so.
                                             time.advance(10 * 10ms);
                                             return std::nullopt;
                                           }),
                                   dyn_row("b", pass), dyn_row("c", pass)};
  runner::RunOptions options = threads(1);
  // Row c matches neither filter, which gives "filtered 1" and "selected 2".
  options.filters = {"a", "b"};
  Recorder recorder;
  ASSERT_TRUE(runner::execute_tests(options, rows, recorder.dispatcher(),
                                    {.long_running_period = 10ms, .time = &time}));
  EXPECT_THAT(recorder.lines, testing::ElementsAre("filtered 1", "selected 2", "start a", "done a ok",
                                                   "start b", "done b ok"));
  EXPECT_EQ(recorder.completions[0].id, 0u);
  EXPECT_EQ(recorder.completions[1].id, 1u);
}

TEST(Execute, PoolGivesExactlyOneTimedOutEventToATestStillRunningAtItsDeadline) {
  // Once quick is done, slow moves the pool's clock to its deadline and
  // stays until its warning is out.
  FakePoolTime time;
  // The gates are declared before the rows whose bodies refer to them, and the handler opens them
  // on the driver's thread while slow waits on a worker.
  Gate quick_done;
  Gate warned;
  const std::vector<TestCase> rows{dyn_row("slow",
                                           [&]() -> BodyResult {
                                             // Time must not move while quick is running, or quick
                                             // would reach its deadline as well and could earn a
                                             // warning.
                                             if (!quick_done.wait())
                                               return pool_doubles::never_opened("quick done");
                                             // Both rows start at time 0, so 150ms is exactly the
                                             // deadline. That is enough, as the fake clock's wait
                                             // ends once now is no longer before the deadline.
                                             time.advance(150ms);
                                             // Staying until the warning has been recorded keeps
                                             // slow from completing first, which would leave no
                                             // running test to warn about.
                                             if (!warned.wait()) return pool_doubles::never_opened("warned");
                                             return std::nullopt;
                                           }),
                                   dyn_row("quick", pass)};
  Recorder recorder;
  recorder.on_line = [&](const std::string& line) {
    if (line == "done quick ok") quick_done.open();
    if (line == "timeout slow") warned.open();
  };
  ASSERT_TRUE(runner::execute_tests(threads(2), rows, recorder.dispatcher(),
                                    {.long_running_period = 150ms, .time = &time}));
  EXPECT_THAT(recorder.lines, testing::ElementsAre("filtered 0", "selected 2", "start slow", "start quick",
                                                   "done quick ok", "timeout slow", "done slow ok"));
}

TEST(Execute, PoolStartsTheNextTestWhenAResultIsTakenAndReportsInCompletionOrder) {
  // a runs until c is done.
  Gate c_done;
  // a and b fill the two threads. b's result frees a place for c, and c's completion lets a
  // finish, so a starts first but is reported last.
  const std::vector<TestCase> rows{dyn_row("a", waiting(c_done, "c done")), dyn_row("b", pass),
                                   dyn_row("c", pass)};
  Recorder recorder;
  recorder.on_line = [&](const std::string& line) {
    if (line == "done c ok") c_done.open();
  };
  ASSERT_TRUE(runner::execute_tests(threads(2), rows, recorder.dispatcher()));
  EXPECT_THAT(recorder.lines, testing::ElementsAre("filtered 0", "selected 3", "start a", "start b",
                                                   "done b ok", "start c", "done c ok", "done a ok"));
}

TEST(Execute, FailFastStopsAfterTheFirstFailureInBothLoops) {
  // A count of 1 uses the serial loop and 2 the pool. Serially, later never starts; in the pool it
  // is already running when fails is reported.
  for (std::size_t count : {1u, 2u}) {
    // In the pool, later runs until the run is over; the run leaves its
    // worker behind, so the gate is shared with it.
    const auto run_over = std::make_shared<Gate>();
    // Captured by value in later's body, so the worker left behind shares ownership and the gate
    // survives this loop pass.
    const std::vector<TestCase> rows{dyn_row("fails", []() -> BodyResult { return "nope"; }),
                                     dyn_row("later",
                                             [run_over]() -> BodyResult {
                                               if (!run_over->wait())
                                                 return pool_doubles::never_opened("run over");
                                               return std::nullopt;
                                             }),
                                     dyn_row("never", pass)};
    runner::RunOptions options = threads(count);
    options.fail_fast = true;
    Recorder recorder;
    const auto result = runner::execute_tests(options, rows, recorder.dispatcher());
    // Opened before the first ASSERT, since a failing ASSERT returns at once and would leave the
    // worker waiting until the gate's limit.
    run_over->open();
    ASSERT_TRUE(result);
    // The serial run records exactly four lines: filtered, selected, start and done. The pool adds
    // the start of later.
    ASSERT_GE(recorder.lines.size(), 4u);
    EXPECT_EQ(recorder.lines.back(), "done fails failed") << "threads " << count;
    EXPECT_THAT(recorder.lines, testing::Not(testing::Contains("start never")));
  }
}

TEST(Execute, IgnoredTestCompletesAtOnceWithEmptyOutputAndNoThread) {
  // The body throws so that running it by mistake would show up as a failure instead of "ignored".
  TestCase skipped = dyn_row("skipped", []() -> BodyResult { throw std::logic_error("ran"); });
  skipped.ignore = true;
  Recorder recorder;
  ASSERT_TRUE(runner::execute_tests(threads(2), std::vector{skipped}, recorder.dispatcher()));
  EXPECT_THAT(recorder.lines,
              testing::ElementsAre("filtered 0", "selected 1", "start skipped", "done skipped ignored"));
  EXPECT_EQ(recorder.completions[0].output, "");
  // No execution time either, since nothing ran that could be measured.
  EXPECT_FALSE(recorder.completions[0].exec_time);
}

TEST(Execute, BenchWithoutTestReportsEveryTestAsIgnored) {
  runner::RunOptions options = threads(2);
  // With benchmarks on and tests off, the row is still started and completed, but its body does
  // not run: pass would have given "ok".
  options.run_tests = false;
  options.run_benchmarks = true;
  Recorder recorder;
  ASSERT_TRUE(runner::execute_tests(options, std::vector{dyn_row("t", pass)}, recorder.dispatcher()));
  EXPECT_EQ(recorder.lines.back(), "done t ignored");
}

TEST(Execute, WorkerCapturesOutputAndPanicReportUnderTheTestsName) {
  // stdout and stderr go into the same captured text in the order they were written, and the panic
  // report follows on a new line.
  const std::vector<TestCase> rows{dyn_row("prints",
                                           []() -> BodyResult {
                                             std::cout << "to stdout ";
                                             std::cerr << "to stderr ";
                                             // The name is read inside the body, so the text
                                             // "failed as prints" shows that the worker carried
                                             // the test's name at that moment.
                                             runner::panic("failed as " + runner::current_thread_name());
                                           }),
                                   dyn_row("quiet", pass)};
  Recorder recorder;
  ASSERT_TRUE(runner::execute_tests(threads(2), rows, recorder.dispatcher()));
  // Two threads may finish in either order, so the completions are told apart by name, not by
  // position.
  for (const auto& completion : recorder.completions) {
    if (completion.test->name.text != "prints") {
      EXPECT_EQ(completion.output, "");
      continue;
    }
    EXPECT_EQ(completion.outcome, runner::TestOutcome{outcome::Failed{}});
    // The match stops at the opening parenthesis because what follows it is not fixed by this
    // test.
    EXPECT_THAT(completion.output, testing::StartsWith("to stdout to stderr \nthread 'prints' ("));
    EXPECT_THAT(completion.output, testing::HasSubstr("\nfailed as prints\n"));
  }
}

TEST(Execute, ExceptionOutsidePanicIsReportedAtTheTestsDeclaration) {
  TestCase row = dyn_row("throws", []() -> BodyResult { throw std::runtime_error("plain exception"); });
  // A plain exception carries no source position, so the report falls back on the test's own path,
  // line and column: 7 and 3 here must come out as ":7:3".
  row.start_line = 7;
  row.start_col = 3;
  Recorder recorder;
  ASSERT_TRUE(runner::execute_tests(threads(1), std::vector{row}, recorder.dispatcher()));
  // Begins at the closing parenthesis to skip the thread part of the report.
  EXPECT_THAT(
      recorder.completions[0].output,
      testing::HasSubstr(") panicked at tests/unit/execute_scheduler_test.cpp:7:3:\nplain exception\n"));
}

TEST(Execute, NoCaptureLeavesTheOutputEmpty) {
  runner::RunOptions options = threads(1);
  // What the body prints goes straight to the real stdout, so the completion has nothing to carry.
  // The failure itself is still reported.
  options.no_capture = true;
  Recorder recorder;
  ASSERT_TRUE(runner::execute_tests(options,
                                    std::vector{dyn_row("loud",
                                                        []() -> BodyResult {
                                                          std::cout << "shown\n";
                                                          return "x";
                                                        })},
                                    recorder.dispatcher()));
  EXPECT_EQ(recorder.completions[0].output, "");
  EXPECT_EQ(recorder.completions[0].outcome, runner::TestOutcome{outcome::Failed{}});
}

TEST(Execute, TimingMeasuresEachTestAndEnsureTimeFailsCriticalOnes) {
  runner::RunOptions options = threads(2);
  // The rows have integration origin, so the middle pair applies: 20ms warns and 40ms is critical.
  // The 60ms sleep is past both, while fast has 40ms to spare.
  options.time_limits = runner::TimeLimits{{1ms, 2ms}, {20ms, 40ms}, {1ms, 2ms}};
  options.ensure_time = true;
  const std::vector<TestCase> rows{dyn_row("fast", pass), dyn_row("slow", sleeping(60ms))};
  Recorder recorder;
  ASSERT_TRUE(runner::execute_tests(options, rows, recorder.dispatcher()));
  for (const auto& completion : recorder.completions) {
    // Both rows must carry a time, the quick one as well, because limits are set for the whole
    // run.
    ASSERT_TRUE(completion.exec_time) << completion.test->name.text;
    if (completion.test->name.text == "slow") {
      EXPECT_GE(*completion.exec_time, 60ms);
      EXPECT_EQ(completion.outcome, runner::TestOutcome{outcome::TimeLimitExceeded{}});
    } else {
      EXPECT_EQ(completion.outcome, runner::TestOutcome{outcome::Passed{}});
    }
  }
}

TEST(Execute, DispatchErrorEndsTheRunAtOnce) {
  int calls = 0;
  const runner::RunEventHandler failing = [&](const RunEvent& e) -> runner::IoResult {
    // A plain int is enough, as the handler runs on the driver's thread and not on the workers.
    ++calls;
    if (std::holds_alternative<event::Selected>(e)) {
      // Selected is the second event, after FilteredOut. The error returned here stops the run
      // before any test starts, so the count stays at 2.
      return std::unexpected(platform::Error(platform::ErrorKind::broken_pipe, "closed"));
    }
    return {};
  };
  const auto result = runner::execute_tests(threads(2), std::vector{dyn_row("a", pass)}, failing);
  ASSERT_FALSE(result);
  // The caller gets the handler's own error kind back, so it can tell a closed pipe from other
  // failures.
  EXPECT_EQ(result.error().kind(), platform::ErrorKind::broken_pipe);
  EXPECT_EQ(calls, 2);
}

TEST(Execute, MeasuredBenchmarksRunAfterTheTests) {
  // The empty test body is only a placeholder; the next statement replaces it with a benchmark
  // body.
  TestCase bench = dyn_row("bench", nullptr);
  bench.body = runner::DynBenchFn([](runner::Bencher& b) -> BodyResult {
    b.iter([] { return 1 + 1; });
    return std::nullopt;
  });
  runner::RunOptions options = threads(2);
  options.run_benchmarks = true;
  Recorder recorder;
  // The benchmark is listed first but must start only after the test has completed, even with two
  // threads available.
  ASSERT_TRUE(
      runner::execute_tests(options, std::vector{bench, dyn_row("test", pass)}, recorder.dispatcher()));
  EXPECT_THAT(recorder.lines, testing::ElementsAre("filtered 0", "selected 2", "start test", "done test ok",
                                                   "start bench", "done bench other"));
  // Index 1 is the benchmark because completions follow the event order, not the row order. get_if
  // gives null for any other outcome, so the ASSERT guards the reads below.
  const auto* measured = std::get_if<outcome::Benchmarked>(&recorder.completions[1].outcome);
  ASSERT_NE(measured, nullptr);
  // Only relations are checked, since the measured times differ from machine to machine.
  EXPECT_GT(measured->summary.max, 0.0);
  EXPECT_LE(measured->summary.min, measured->summary.median);
}

}  // namespace
