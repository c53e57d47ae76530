// Retries and stress runs in execute_tests: a failed attempt runs again as a
// fresh attempt that knows its number, the events a retried test sends, the
// final failure that fail-fast reacts to, and the interleaved, counted and
// sharded instances of a stress run.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "runner/core/test_context.hpp"
#include "runner/execute/execute.hpp"

namespace execute_repeat {
namespace {

using runner::BodyResult;
using runner::RunEvent;
using runner::TestCase;
namespace event = runner::event;
namespace outcome = runner::outcome;

// Leaves the source path and position at their defaults, since the recorded lines use only the
// name, the attempt and the output.
TestCase row(std::string name, runner::DynTestFn body) {
  TestCase test;
  test.name.text = std::move(name);
  test.body = std::move(body);
  return test;
}

// An empty BodyResult means success; a string in it would be the failure text.
BodyResult pass() { return std::nullopt; }

// Fails until its attempt reaches `passing_attempt` (0: never passes),
// printing which attempt it is.
runner::DynTestFn fails_until(std::uint32_t passing_attempt) {
  // Captured by value because the body runs long after fails_until has returned.
  return [passing_attempt]() -> BodyResult {
    // Attempts count from 1. The printed line ends up in the captured output of that attempt
    // alone, which is how the recorded lines show that attempts do not share output.
    std::cout << "attempt " << runner::current_attempt() << "\n";
    // The test for 0 has to come first: every unsigned attempt number is >= 0, so without it a
    // body meant never to pass would pass at once.
    if (passing_attempt != 0 && runner::current_attempt() >= passing_attempt) return std::nullopt;
    return "attempt " + std::to_string(runner::current_attempt()) + " failed";
  };
}

// The run's events as lines: "start NAME", "retry NAME ATTEMPT/MAX",
// "done NAME WORD attempts=N failed_attempts=[OUTPUT...]".
struct Recorder {
  // Filled in the order the events arrive. The handler from dispatcher() holds a pointer to this
  // recorder, so the recorder must outlive the run and must not be moved during it.
  std::vector<std::string> lines;

  runner::RunEventHandler dispatcher() {
    return [this](const RunEvent& e) -> runner::IoResult {
      if (const auto* s = std::get_if<event::Selected>(&e))
        lines.push_back("selected " + std::to_string(s->count));
      if (const auto* s = std::get_if<event::TestStarted>(&e)) {
        // shown_name adds the instance in a stress run, as in "a#2", and gives the bare name
        // otherwise.
        lines.push_back("start " + runner::shown_name(*s->test, s->instance));
      }
      if (const auto* r = std::get_if<event::AttemptFailed>(&e)) {
        // max_attempts counts the first try too: with two retries the first failure reads "1/3".
        // The output keeps its newline, so the recorded string ends in one.
        lines.push_back("retry " + runner::shown_name(r->completion) + " " +
                        std::to_string(r->completion.attempt) + "/" + std::to_string(r->max_attempts) + " " +
                        r->completion.output);
      }
      if (const auto* c = std::get_if<event::TestCompleted>(&e)) {
        const auto& done = c->completion;
        // A flaky test ends in a pass, so it has to be asked for before the fallback "ok". That
        // fallback covers whatever is neither flaky nor failed, ignored tests included.
        std::string line = "done " + runner::shown_name(done) + " " +
                           (runner::is_flaky(done)             ? "flaky"
                            : runner::is_failure(done.outcome) ? "failed"
                                                               : "ok") +
                           " attempt " + std::to_string(done.attempt) + " after";
        // Earlier attempts come oldest first. A test that needed no retry adds nothing, so its
        // line ends in "after".
        for (const auto& failed : done.failed_attempts) line += " [" + failed.output + "]";
        lines.push_back(line);
      }
      return {};
    };
  }
};

// One thread makes the order of events fixed. retries counts the extra attempts, so serial(2)
// allows three in all.
runner::RunOptions serial(std::uint32_t retries) {
  runner::RunOptions options;
  options.test_threads = 1;
  options.repeat.retries = retries;
  return options;
}

TEST(Retries, AFailedAttemptRunsAgainUntilItPassesOrTheAttemptsRunOut) {
  Recorder recorder;
  const std::vector<TestCase> rows{row("flaky", fails_until(2)), row("broken", fails_until(0)),
                                   row("fine", pass)};
  // Retries run straight after the failure, before the next row starts: broken uses up its three
  // attempts before fine begins. Each new attempt sends its own start event.
  ASSERT_TRUE(runner::execute_tests(serial(2), rows, recorder.dispatcher()));
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{
                                "selected 3",
                                "start flaky",
                                "retry flaky 1/3 attempt 1\n",
                                "start flaky",
                                "done flaky flaky attempt 2 after [attempt 1\n]",
                                "start broken",
                                "retry broken 1/3 attempt 1\n",
                                "start broken",
                                "retry broken 2/3 attempt 2\n",
                                "start broken",
                                "done broken failed attempt 3 after [attempt 1\n] [attempt 2\n]",
                                "start fine",
                                "done fine ok attempt 1 after",
                            }));
}

// The same body would pass on its second attempt, but with no retries it gets one. No retry event
// is sent, and the done line lists no earlier attempts.
TEST(Retries, WithoutRetriesAFailureIsFinalAsBefore) {
  Recorder recorder;
  ASSERT_TRUE(
      runner::execute_tests(serial(0), std::vector{row("flaky", fails_until(2))}, recorder.dispatcher()));
  EXPECT_EQ(recorder.lines,
            (std::vector<std::string>{"selected 1", "start flaky", "done flaky failed attempt 1 after"}));
}

// Fail-fast waits for the last attempt; a flaky test stops the run only when
// flaky tests fail it.
TEST(Retries, FailFastReactsToTheFinalVerdict) {
  const std::vector<TestCase> rows{row("flaky", fails_until(2)), row("broken", fails_until(0)),
                                   row("never", pass)};
  // With one retry, flaky passes on attempt 2. Under the pass policy the run goes on and stops
  // after broken fails its second attempt; under the fail policy it stops at flaky already.
  for (const auto flaky : {runner::FlakyPolicy::pass, runner::FlakyPolicy::fail}) {
    Recorder recorder;
    runner::RunOptions options = serial(1);
    options.fail_fast = true;
    options.repeat.flaky = flaky;
    ASSERT_TRUE(runner::execute_tests(options, rows, recorder.dispatcher()));
    const std::string last = flaky == runner::FlakyPolicy::pass
                                 ? "done broken failed attempt 2 after [attempt 1\n]"
                                 : "done flaky flaky attempt 2 after [attempt 1\n]";
    // Checking the last line also shows that no later row completed, "never" included.
    EXPECT_EQ(recorder.lines.back(), last);
  }
}

// The plan holds the number of instances per test and the same number as text.
runner::RunOptions stress(std::uint64_t count, std::size_t threads) {
  runner::RunOptions options;
  options.test_threads = threads;
  options.repeat.stress = runner::StressPlan{count, std::to_string(count)};
  return options;
}

// Instances of all tests interleave, round by round; an ignored test is
// reported once; every instance completes once.
TEST(Stress, InstancesInterleaveAndEachCompletesOnce) {
  Recorder recorder;
  TestCase ignored = row("skip", pass);
  ignored.ignore = true;
  const std::vector<TestCase> rows{row("a", pass), ignored, row("b", pass)};
  // Selected counts instances, not rows: 3 of a, 3 of b and the ignored test once make 7.
  ASSERT_TRUE(runner::execute_tests(stress(3, 1), rows, recorder.dispatcher()));
  std::vector<std::string> starts;
  for (const auto& line : recorder.lines) {
    if (line.starts_with("start ") || line.starts_with("selected")) starts.push_back(line);
  }
  // The ignored test takes its place in the first round without an instance number, then rounds
  // two and three hold just a and b.
  EXPECT_EQ(starts, (std::vector<std::string>{"selected 7", "start a#1", "start skip", "start b#1",
                                              "start a#2", "start b#2", "start a#3", "start b#3"}));
}

// The instances of a parallel stress run with retries and fail-fast.
TEST(Stress, ParallelInstancesRetryAndFailFastStopsStartingNewOnes) {
  // Atomic because two workers run the body at the same time.
  std::atomic<int> calls{0};
  const std::vector<TestCase> rows{row("seventh_fails", [&calls]() -> BodyResult {
    // The seventh call fails, whichever instance makes it. A retry is a later call, so it passes:
    // 20 instances and one retry make 21 calls.
    if (++calls == 7) return "the seventh";
    return std::nullopt;
  })};
  {
    Recorder recorder;
    runner::RunOptions options = stress(20, 2);
    options.repeat.retries = 1;
    ASSERT_TRUE(runner::execute_tests(options, rows, recorder.dispatcher()));
    std::map<std::string, int> done;
    int retries = 0;
    for (const auto& line : recorder.lines) {
      // The search starts at 5, past the space after "done", so the key is "done seventh_fails#N"
      // without the verdict. The size of the map is then the number of distinct instances.
      if (line.starts_with("done ")) ++done[line.substr(0, line.find(' ', 5))];
      if (line.starts_with("retry ")) ++retries;
    }
    EXPECT_EQ(done.size(), 20u) << "every instance completes once";
    EXPECT_EQ(retries, 1);
  }
  {
    // Without the reset the counter would already be past 7 and nothing would fail in the second
    // run.
    calls = 0;
    Recorder recorder;
    runner::RunOptions options = stress(1000, 2);
    // No retries are set here, so the first failure is final and fail-fast acts on it.
    options.fail_fast = true;
    ASSERT_TRUE(runner::execute_tests(options, rows, recorder.dispatcher()));
    std::size_t started = 0;
    for (const auto& line : recorder.lines) started += line.starts_with("start ") ? 1u : 0u;
    EXPECT_LE(started, 8u) << "at most the instance running beside the failed one";
    EXPECT_TRUE(recorder.lines.back().starts_with("done seventh_fails#")) << recorder.lines.back();
  }
}

// Under sharding the shards share out the instances of every test, and
// together run each exactly once.
TEST(Stress, ShardsShareTheInstances) {
  const std::vector<TestCase> rows{row("a", pass), row("b", pass), row("c", pass)};
  // Kept across all four shards, so an instance run by two of them would show a count of 2.
  std::map<std::string, int> seen;
  for (std::uint64_t index = 0; index < 4; ++index) {
    Recorder recorder;
    runner::RunOptions options = stress(5, 1);
    options.shard = runner::Shard{index, 4};
    ASSERT_TRUE(runner::execute_tests(options, rows, recorder.dispatcher()));
    std::size_t done = 0;
    for (const auto& line : recorder.lines) {
      if (!line.starts_with("done ")) continue;
      ++done;
      // Cuts out the shown name: in "done a#1 ok" the next space is at 8, and 8 - 5 gives the
      // three characters "a#1".
      ++seen[line.substr(5, line.find(' ', 5) - 5)];
    }
    // Each shard announces just its own share, which must equal the number of instances it
    // completes.
    EXPECT_EQ(recorder.lines.front(), "selected " + std::to_string(done)) << "shard " << index;
  }
  // 3 tests with 5 instances each make 15 names, so none was left out by all shards.
  EXPECT_EQ(seen.size(), 15u);
  for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;
}

// A stress run bounded by time starts no instance after its end.
TEST(Stress, DurationBoundsTheInstancesStarted) {
  Recorder recorder;
  runner::RunOptions options;
  options.test_threads = 2;
  options.repeat.stress =
      runner::StressPlan{std::chrono::nanoseconds(std::chrono::milliseconds(200)), "200ms"};
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(runner::execute_tests(options, std::vector{row("a", pass)}, recorder.dispatcher()));
  // The run keeps starting instances until its time is up, so it cannot end early. There is no
  // upper bound here, as a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  std::size_t done = 0;
  for (const auto& line : recorder.lines) done += line.starts_with("done a#") ? 1u : 0u;
  // A single instance would mean that the plan did not repeat the test.
  EXPECT_GT(done, 1u);
}

}  // namespace
}  // namespace execute_repeat
