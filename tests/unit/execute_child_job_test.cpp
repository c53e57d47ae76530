// The child-process job: a test run in a child copy of a runner executable
// (the fixture suite), judged by the child's exit status, with its output
// joined as the runner reports it; and a child that cannot be started.
#include "runner/execute/child_job.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "platform/env.hpp"

namespace {

using namespace std::chrono_literals;
using runner::TestCompletion;
using runner::TestOutcome;
namespace outcome = runner::outcome;

const std::string SUITE = BIN_DIR "/sample_suite" EXE_SUFFIX;

runner::TestCase named(std::string name) {
  runner::TestCase test;
  test.name.text = std::move(name);
  test.origin = runner::TestOrigin::unit;
  return test;
}

// Runs one test as job 7 and returns its completion. The completion may point at the test passed
// in, so a caller that reads completion.test must keep that test alive, as the first test below
// does with a local. Callers that pass a temporary read only the other fields.
TestCompletion run_child(const runner::TestCase& test, const std::string& program,
                         const runner::JobSettings& settings) {
  auto channel = std::make_shared<runner::ResultChannel>();
  runner::run_in_child(7, test, program, settings, /*run_benchmarks=*/false, channel);
  // The deadline is the present moment, so this takes only what has already been sent:
  // run_in_child must deliver its completion before it returns.
  auto completion = channel->receive_until(runner::ResultChannel::Clock::now());
  if (!completion) {
    ADD_FAILURE() << "the job sent no completion";
    return TestCompletion{7, &test, outcome::Failed{}, std::nullopt, "", {}};
  }
  return std::move(*completion);
}

TEST(ChildJob, ExitStatusGivesTheOutcome) {
  // The message carries nothing but the exit code, so a panicking test and a name the child
  // doesn't know look the same here: both give 101.
  const struct {
    const char* test;
    TestOutcome expected;
  } cases[] = {
      {"pass::plain", outcome::Passed{}},
      {"fail::panic_message", outcome::FailedWithMessage{"got unexpected return code 101"}},
      {"no::such_test", outcome::FailedWithMessage{"got unexpected return code 101"}},
      // An abort is how a fail-fast stop ends a child: a plain failure.
      {"abort::in_noexcept", outcome::Failed{}},
  };
  const runner::JobSettings settings{.capture = true, .time_limits = std::nullopt, .ensure_time = false};
  // The children inherit it: abort::in_noexcept then ends its process.
  platform::set_env("SAMPLE_SUITE_ABORT", "1");
  for (const auto& c : cases) {
    const runner::TestCase test = named(c.test);
    const TestCompletion completion = run_child(test, SUITE, settings);
    EXPECT_EQ(completion.id, 7u);
    EXPECT_EQ(completion.test->name.text, c.test);
    EXPECT_EQ(completion.outcome, c.expected) << c.test;
    EXPECT_FALSE(completion.exec_time) << "timing is off";
  }
  // The environment belongs to the whole process, so children started by later tests would inherit
  // the variable as well. The loop uses only EXPECT checks, so a mismatch doesn't return early and
  // skip this line.
  platform::unset_env("SAMPLE_SUITE_ABORT");
}

TEST(ChildJob, OutputIsStdoutThenAMarkedStderr) {
  const runner::JobSettings settings{.capture = true, .time_limits = std::nullopt, .ensure_time = false};
  const TestCompletion completion = run_child(named("fail::panic_message"), SUITE, settings);
  const std::string marker = "\n---- fail::panic_message stderr ----\n";
  const auto at = completion.output.find(marker);
  ASSERT_NE(at, std::string::npos) << completion.output;
  // Searching again from just past the first match shows that the marker appears once.
  EXPECT_EQ(completion.output.find(marker, at + 1), std::string::npos);
  // The child runs its test uncaptured: the panic report is on its stderr.
  EXPECT_NE(completion.output.find("panicked at", at), std::string::npos) << completion.output;
}

TEST(ChildJob, TimingAndTheTimeLimit) {
  // All three limits get zero thresholds, so whichever one applies to the test, any measurable run
  // time exceeds it.
  const runner::TimeThresholds zero{0ms, 0ms};
  runner::JobSettings settings{
      .capture = true, .time_limits = runner::TimeLimits{zero, zero, zero}, .ensure_time = false};
  // Without ensure_time, going over the limit changes nothing: the time is reported and the test
  // still passes.
  const TestCompletion timed = run_child(named("pass::plain"), SUITE, settings);
  EXPECT_EQ(timed.outcome, TestOutcome(outcome::Passed{}));
  ASSERT_TRUE(timed.exec_time);
  EXPECT_GT(*timed.exec_time, runner::Duration::zero());

  // The same test under the same limits now fails, so ensure_time alone makes the limit binding.
  settings.ensure_time = true;
  EXPECT_EQ(run_child(named("pass::plain"), SUITE, settings).outcome,
            TestOutcome(outcome::TimeLimitExceeded{}));
}

TEST(ChildJob, ChildThatCannotStartFails) {
  const std::string missing = BIN_DIR "/no_such_child_program";
  const runner::JobSettings settings{.capture = true, .time_limits = std::nullopt, .ensure_time = false};
  // A failed start comes back through the channel like any other result, with the reason in the
  // output and not in the outcome.
  const TestCompletion completion = run_child(named("pass::plain"), missing, settings);
  EXPECT_EQ(completion.outcome, TestOutcome(outcome::Failed{}));
  const std::string prefix = "Failed to spawn " + missing + " as child for test: ";
  // Only the fixed beginning is compared, because the error text after it can differ between
  // systems; the next check asks merely that there is some.
  EXPECT_EQ(completion.output.substr(0, prefix.size()), prefix);
  EXPECT_GT(completion.output.size(), prefix.size()) << "the error is described";
}

}  // namespace
