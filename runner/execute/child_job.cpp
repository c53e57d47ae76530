/*
 * Holds both ends of running a test in its own process. The parent names the test and attempt in
 * environment variables, starts the program, drains its output and turns the exit status into an
 * outcome. The child finds that name in its table, runs the body in-process and turns the
 * completion back into an exit status. The two ends must therefore agree on the variable names and
 * on the status that means a pass.
 */
#include "runner/execute/child_job.hpp"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/env.hpp"
#include "platform/machinery/spawn.hpp"
#include "runner/core/bencher.hpp"
#include "runner/execute/classify.hpp"
#include "runner/execute/launch.hpp"
#include "runner/options/repetition.hpp"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

// Joins both streams under one header: "a" and "b" from test t give "a", then "---- t stderr
// ----", then "b", each on its own line. Empty stdout still gets a line feed, so the text then
// starts with a blank line.
std::string child_output(const TestCase& test, const platform::CapturedOutput& captured) {
  std::string output = captured.stdout_bytes;
  if (!output.ends_with('\n')) output += '\n';
  output += "---- " + test.name.text + " stderr ----\n";
  output += captured.stderr_bytes;
  return output;
}

TestOutcome outcome_of_status(const TestCase& test, const platform::ExitStatus& status,
                              const JobSettings& settings, std::optional<Duration> exec_time) {
  // The child has already judged the panic expectation but runs with time limits off, so the limit
  // is checked here, and only for a pass.
  if (status.code == CHILD_PASS_STATUS) {
    if (settings.ensure_time && settings.time_limits && exec_time &&
        is_critical(*settings.time_limits, test.origin, *exec_time)) {
      return outcome::TimeLimitExceeded{};
    }
    return outcome::Passed{};
  }
  // What a fail-fast abort looks like here: the child aborted.
  if (status.kind() == platform::ExitKind::aborted) return outcome::Failed{};
  // Every other ending lands here, CHILD_FAIL_STATUS included.
  return outcome::FailedWithMessage{"got unexpected return code " + status.render()};
}

}  // namespace

std::string child_program_path() {
  const auto arguments = platform::process_arguments();
  return arguments.empty() ? std::string() : arguments.front();
}

void run_in_child(std::size_t id, const TestCase& test, const std::string& program,
                  const JobSettings& settings, bool run_benchmarks, const SharedResultChannel& sender,
                  std::shared_ptr<TestWatch> watch) {
  platform::Command command;
  command.program = program;
  command.env_overrides.emplace_back(CHILD_TEST_VAR, test.name.text);
  if (run_benchmarks) command.env_overrides.emplace_back(CHILD_BENCH_VAR, "1");
  // The child runs the body: it learns its attempt from the variable every
  // process of the test sees.
  command.env_overrides.emplace_back(ATTEMPT_VAR, std::to_string(settings.attempt));
  command.stdin_mode = platform::StdinMode::empty;
  const auto mode = settings.capture ? platform::OutputMode::pipe : platform::OutputMode::inherit;
  command.stdout_mode = mode;
  command.stderr_mode = mode;

  // Taken before the spawn, so the measured time includes starting the process and reading its
  // output.
  const auto started = Clock::now();
  // The child copy and everything it starts are the test's processes.
  platform::ProcessAccount own_account;
  // Without a watch the local account serves, and it outlives both finish_test calls below.
  platform::ProcessAccount& account = watch ? watch->account : own_account;
  auto child = [&] {
    // The scope covers the spawn alone and ends before the blocking read and wait.
    const platform::AccountScope accounted(account);
    return platform::spawn(command);
  }();
  if (!child) {
    // A failed start still has to send a completion, because the run loops wait for one per
    // launched job.
    finish_test(
        TestCompletion{id,
                       &test,
                       outcome::Failed{},
                       std::nullopt,
                       "Failed to spawn " + program + " as child for test: " + child.error().detailed(),
                       {}},
        account, settings, watch.get(), sender);
    return;
  }
  // Read before waiting: a child blocked on a full pipe that nobody drains would never exit.
  auto captured = child->read_output();
  auto status = child->wait();
  std::optional<Duration> exec_time;
  if (settings.time_limits) exec_time = std::chrono::duration_cast<Duration>(Clock::now() - started);

  // A failed read only loses the text; the exit status still decides the outcome.
  std::string output = captured && settings.capture ? child_output(test, *captured) : std::string();
  // This value stands when the wait fails, and the reason is then appended to the output.
  TestOutcome outcome = outcome::Failed{};
  if (status) {
    outcome = outcome_of_status(test, *status, settings, exec_time);
  } else {
    output += "Failed to wait for " + program + ": " + status.error().detailed();
  }
  finish_test(TestCompletion{id, &test, std::move(outcome), exec_time, std::move(output), {}}, account,
              settings, watch.get(), sender);
}

std::optional<int> run_child_side(std::span<const TestCase> table) {
  const auto name = platform::env_text(CHILD_TEST_VAR);
  if (!name) return std::nullopt;
  for (const TestCase& test : table) {
    if (test.name.text != *name) continue;
    auto channel = std::make_shared<ResultChannel>();
    JobSettings settings{.capture = false, .time_limits = std::nullopt, .ensure_time = false};
    if (const auto attempt = platform::env_text(ATTEMPT_VAR)) {
      std::uint32_t value = 1;
      const char* const end = attempt->data() + attempt->size();
      const auto [at, error] = std::from_chars(attempt->data(), end, value);
      // The whole text must be a nonzero number that fits: "2" is taken, while "2x", "0" or an
      // overflowing value leaves the default attempt.
      if (error == std::errc() && at == end && value != 0) settings.attempt = value;
    }
    std::function<BodyResult()> body;
    if (const auto* fn = std::get_if<TestFn>(&test.body)) {
      body = *fn;
    } else if (const auto* bench = std::get_if<BenchFn>(&test.body)) {
      // Wraps the benchmark as a body without arguments, giving it a Bencher in single mode rather
      // than measuring mode.
      body = [fn = *bench]() -> BodyResult {
        Bencher bencher(Bencher::Mode::single);
        return fn(bencher);
      };
    } else {
      return CHILD_FAIL_STATUS;
    }
    // The channel is private to this call, so 0 is enough as the id.
    run_in_process(0, test, settings, body, channel);
    const TestCompletion completion = channel->receive();
    return std::holds_alternative<outcome::Passed>(completion.outcome) ? CHILD_PASS_STATUS
                                                                       : CHILD_FAIL_STATUS;
  }
  // A name that matches no test is a failure, distinct from the empty result that means this
  // process is not a child.
  return CHILD_FAIL_STATUS;
}

}  // namespace runner
