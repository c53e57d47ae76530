/*
 * Takes one entry of the run list from start to completion. launch_test deals with ignored tests
 * and measured benchmarks on the calling thread and builds a job for the rest, in this process or
 * in a child. run_in_process runs the body inside scopes for accounting, capture and context,
 * classifies the result and passes it to finish_test, which handles the leaks and sends the
 * completion unless the watch has claimed the test.
 */
#include "runner/execute/launch.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "platform/machinery/process_accounting.hpp"
#include "runner/core/capture.hpp"
#include "runner/core/panic.hpp"
#include "runner/core/test_context.hpp"
#include "runner/execute/benchmark_job.hpp"
#include "runner/execute/child_job.hpp"
#include "runner/execute/classify.hpp"
#include "runner/execute/test_body.hpp"
#include "runner/execute/thread_config.hpp"
#include "runner/options/repetition.hpp"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

void send_ignored(std::size_t id, const TestCase& test, std::uint32_t instance,
                  const SharedResultChannel& sender) {
  TestCompletion completion{id, &test, outcome::Ignored{}, std::nullopt, {}, {}};
  completion.instance = instance;
  sender->send(std::move(completion));
}

}  // namespace

JobSettings job_settings(const RunOptions& options) {
  return JobSettings{!options.no_capture, options.time_limits, options.ensure_time, options.leaks,
                     options.kill_after};
}

void finish_test(TestCompletion completion, platform::ProcessAccount& account, const JobSettings& settings,
                 TestWatch* watch, const SharedResultChannel& sender) {
  completion.instance = settings.instance;
  completion.attempt = settings.attempt;
  // The leaks come first because the verdict depends on them. finished is claimed only further
  // down, so the time spent here still counts toward the hang limit.
  completion.leaks = end_leaks(account);
  completion.outcome = judge_leaks(std::move(completion.outcome), completion.leaks, settings.leaks);
  if (watch != nullptr && settings.kill_after) {
    // The watch sets stopped before it ends the processes, so a body released by their end is sure
    // to find the flag set here.
    if (watch->stopped.load()) completion.output += stopped_line(*settings.kill_after);
    // Reported as hung already: the run has gone on without this test.
    if (watch->finished.exchange(true)) return;
  }
  sender->send(std::move(completion));
}

void run_in_process(std::size_t id, const TestCase& test, const JobSettings& settings,
                    const std::function<BodyResult()>& body, const SharedResultChannel& sender,
                    bool on_worker, std::shared_ptr<TestWatch> watch) {
  CaptureBuffer buffer;
  std::optional<PanicPayload> payload;
  std::optional<Duration> exec_time;
  Duration run_time{};
  std::vector<NamedDuration> durations;
  platform::ProcessAccount own_account;
  // With a watch the account is the shared one, so the watch thread can end these processes while
  // the body still blocks on them; without one the local account serves.
  platform::ProcessAccount& account = watch ? watch->account : own_account;
  // Every process the test starts learns which attempt it belongs to.
  account.set_child_variable(ATTEMPT_VAR, std::to_string(settings.attempt));
  {
    // The scopes close with this block, before the outcome is classified and the leaks are ended.
    // The buffer and the durations are declared outside it because they are read afterwards.
    const platform::AccountScope accounted(account);
    TestThreadScope scope(test.name.text, settings.capture ? &buffer : nullptr, on_worker);
    const TestContext context{settings.attempt, &durations};
    const TestContextScope in_context(context);
    const auto started = Clock::now();
    payload = run_body(test, body);
    run_time = std::chrono::duration_cast<Duration>(Clock::now() - started);
    // exec_time stays empty unless timing is on, while run_time is measured either way.
    if (settings.time_limits) exec_time = run_time;
  }
  TestCompletion completion{
      id,
      &test,
      classify_outcome(test, payload, settings.time_limits, settings.ensure_time, exec_time),
      exec_time,
      buffer.contents(),
      {}};
  completion.run_time = run_time;
  completion.durations = std::move(durations);
  finish_test(std::move(completion), account, settings, watch.get(), sender);
}

std::optional<platform::Thread> launch_test(const RunOptions& options, bool force_ignore,
                                            std::shared_ptr<const RunEntry> entry, const JobTag& tag,
                                            Strategy strategy, const SharedResultChannel& sender,
                                            std::shared_ptr<TestWatch> watch) {
  const TestCase& test = entry->test;
  // A test that does not run as a job has nothing to watch.
  const auto unwatch = [&] {
    // Marking the entry finished makes the watch drop it on its next pass and keeps it from
    // reporting the test as hung.
    if (watch) watch->finished.store(true);
  };
  if (force_ignore || test.ignore) {
    unwatch();
    send_ignored(tag.id, test, tag.instance, sender);
    return std::nullopt;
  }
  JobSettings settings = job_settings(options);
  settings.attempt = tag.attempt;
  settings.instance = tag.instance;
  if (entry->measured_benchmark && test.is_benchmark()) {
    unwatch();
    run_benchmark(tag.id, test, settings, sender);
    return std::nullopt;
  }

  // Panics on the calling thread, before a worker is started.
  if (strategy == Strategy::out_of_process && test.is_dynamic()) {
    panic("Cannot run dynamic test fn out-of-process");
  }
  // The job holds the entry (and with it the run list), never a copy of the
  // test's record or body.
  const auto make_job = [&](bool on_worker) -> std::function<void()> {
    if (strategy == Strategy::out_of_process) {
      return [entry, id = tag.id, settings, bench = options.run_benchmarks, sender, watch] {
        run_in_child(id, entry->test, child_program_path(), settings, bench, sender, watch);
      };
    }
    // The inner lambda only borrows row, which stays valid because the outer one holds entry.
    return [entry, id = tag.id, settings, sender, on_worker, watch] {
      const TestCase& row = entry->test;
      run_in_process(
          id, row, settings, [&row] { return call_test_body(row); }, sender, on_worker, watch);
    };
  };

  auto thread = platform::Thread::start(test.name.text, worker_stack_size(), make_job(true));
  if (thread) return std::move(*thread);
  // A refusal for now is not fatal: the job is built anew with on_worker false, since the calling
  // thread does not belong to this test alone, and runs to its end before the caller goes on.
  if (thread.error().kind() == platform::ErrorKind::would_block) {
    make_job(false)();
    return std::nullopt;
  }
  panic("failed to spawn thread to run test: " + thread.error().render());
}

}  // namespace runner
