#include "runner/execute/launch.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "platform/machinery/process_accounting.hpp"
#include "runner/core/capture.hpp"
#include "runner/core/panic.hpp"
#include "runner/core/thread_name.hpp"
#include "runner/core/panic_payload.hpp"
#include "runner/core/bencher.hpp"
#include "runner/execute/child_job.hpp"
#include "runner/execute/classify.hpp"
#include "runner/execute/thread_config.hpp"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

// Makes the calling thread the test's for the duration of its body: the
// test's name and its capture buffer, both borrowed from the job and given
// back afterwards, so that a job run inline leaves the driver's thread as it
// found it. Only a job run inline changes the OS name (and back): a worker
// got its OS name when it was created. Nothing here allocates on a worker.
class TestThreadScope {
 public:
  TestThreadScope(const std::string& name, CaptureBuffer* buffer, bool on_worker)
      : on_worker_(on_worker), capturing_(buffer != nullptr) {
    if (!on_worker_) {
      previous_os_name_ = current_thread_name();
      platform::set_current_thread_os_name(name);
    }
    previous_name_ = borrow_current_thread_name(&name);
    if (capturing_) previous_capture_ = set_thread_capture(buffer);
  }
  ~TestThreadScope() {
    if (capturing_) set_thread_capture(previous_capture_);
    borrow_current_thread_name(previous_name_);
    if (!on_worker_) platform::set_current_thread_os_name(previous_os_name_);
  }
  TestThreadScope(const TestThreadScope&) = delete;
  TestThreadScope& operator=(const TestThreadScope&) = delete;

 private:
  bool on_worker_;
  bool capturing_;
  std::string previous_os_name_;
  const std::string* previous_name_ = nullptr;
  CaptureBuffer* previous_capture_ = nullptr;
};

// Runs the body and returns what it left behind: nothing on success, the
// returned failure text, or the payload of what it threw. An exception that
// did not come through panic() gets its report here, at the test's
// declaration.
std::optional<PanicPayload> run_body(const TestCase& test, const std::function<BodyResult()>& body) {
  try {
    BodyResult result = body();
    if (result) return text_payload(std::move(*result));
    return std::nullopt;
  } catch (const Panic& panic) {
    return text_payload(panic.message());
  } catch (...) {
    PanicPayload payload = describe_payload(std::current_exception());
    write_panic_report(payload_report_text(payload), test.source_path, test.start_line, test.start_col);
    return payload;
  }
}

std::function<BodyResult()> test_body(const TestCase& test) {
  return std::visit(
      [](const auto& fn) -> std::function<BodyResult()> {
        using Fn = std::decay_t<decltype(fn)>;
        if constexpr (std::is_same_v<Fn, TestFn> || std::is_same_v<Fn, DynTestFn>) {
          return fn;
        } else {
          // A benchmark run as a test: one call of its closure, no measuring.
          return [fn]() -> BodyResult {
            Bencher bencher(Bencher::Mode::single);
            return fn(bencher);
          };
        }
      },
      test.body);
}

void send_ignored(std::size_t id, const TestCase& test, const SharedResultChannel& sender) {
  sender->send(TestCompletion{id, test, outcome::Ignored{}, std::nullopt, {}, {}});
}

}  // namespace

JobSettings job_settings(const RunOptions& options) {
  return JobSettings{!options.no_capture, options.time_limits, options.ensure_time, options.leaks,
                     options.kill_after};
}

std::vector<LeakedProcess> end_leaks(platform::ProcessAccount& account) {
  std::vector<LeakedProcess> leaks;
  for (auto& process : account.end_all(LEAK_GRACE, LEAK_SETTLE)) {
    leaks.push_back(LeakedProcess{process.pid, std::move(process.program), std::move(process.command_line)});
  }
  return leaks;
}

TestOutcome judge_leaks(TestOutcome outcome, const std::vector<LeakedProcess>& leaks, LeakPolicy policy) {
  if (policy != LeakPolicy::fail || leaks.empty() || !std::holds_alternative<outcome::Passed>(outcome)) {
    return outcome;
  }
  std::string message = leaks.size() == 1 ? "leaked process " : "leaked processes ";
  for (std::size_t i = 0; i < leaks.size(); ++i) {
    if (i != 0) message += ", ";
    message += leaked_process_text(leaks[i]);
  }
  return outcome::FailedWithMessage{std::move(message)};
}

void finish_test(TestCompletion completion, platform::ProcessAccount& account, const JobSettings& settings,
                 TestWatch* watch, const SharedResultChannel& sender) {
  completion.leaks = end_leaks(account);
  completion.outcome = judge_leaks(std::move(completion.outcome), completion.leaks, settings.leaks);
  if (watch != nullptr && settings.kill_after) {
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
  platform::ProcessAccount own_account;
  platform::ProcessAccount& account = watch ? watch->account : own_account;
  {
    const platform::AccountScope accounted(account);
    TestThreadScope scope(test.name.text, settings.capture ? &buffer : nullptr, on_worker);
    const auto started = Clock::now();
    payload = run_body(test, body);
    if (settings.time_limits) exec_time = std::chrono::duration_cast<Duration>(Clock::now() - started);
  }
  finish_test(
      TestCompletion{id,
                     test,
                     classify_outcome(test, payload, settings.time_limits, settings.ensure_time, exec_time),
                     exec_time,
                     buffer.contents(),
                     {}},
      account, settings, watch.get(), sender);
}

void run_benchmark(std::size_t id, const TestCase& test, const JobSettings& settings,
                   const SharedResultChannel& sender) {
  CaptureBuffer buffer;
  Bencher bencher(Bencher::Mode::measure);
  std::optional<PanicPayload> payload;
  {
    TestThreadScope scope(test.name.text, settings.capture ? &buffer : nullptr, false);
    const auto& body = test.body;
    payload = run_body(test, [&]() -> BodyResult {
      if (const auto* fn = std::get_if<BenchFn>(&body)) return (*fn)(bencher);
      return std::get<DynBenchFn>(body)(bencher);
    });
  }
  TestOutcome outcome = classify_outcome(test, payload, std::nullopt, false, std::nullopt);
  if (std::holds_alternative<outcome::Passed>(outcome)) {
    // A benchmark that never called iter() measured nothing: an empty summary.
    outcome = outcome::Benchmarked{bencher.summary().value_or(BenchSummary{}), bencher.mb_per_second()};
  }
  sender->send(TestCompletion{id, test, std::move(outcome), std::nullopt, buffer.contents(), {}});
}

std::optional<platform::Thread> launch_test(const RunOptions& options, bool force_ignore,
                                            const RunEntry& entry, Strategy strategy,
                                            const SharedResultChannel& sender,
                                            std::shared_ptr<TestWatch> watch) {
  const TestCase& test = entry.test;
  // A test that does not run as a job has nothing to watch.
  const auto unwatch = [&] {
    if (watch) watch->finished.store(true);
  };
  if (force_ignore || test.ignore) {
    unwatch();
    send_ignored(entry.id, test, sender);
    return std::nullopt;
  }
  const JobSettings settings = job_settings(options);
  if (entry.measured_benchmark && test.is_benchmark()) {
    unwatch();
    run_benchmark(entry.id, test, settings, sender);
    return std::nullopt;
  }

  if (strategy == Strategy::out_of_process && test.is_dynamic()) {
    panic("Cannot run dynamic test fn out-of-process");
  }
  const auto make_job = [&](bool on_worker) -> std::function<void()> {
    if (strategy == Strategy::out_of_process) {
      return [id = entry.id, test, settings, bench = options.run_benchmarks, sender, watch] {
        run_in_child(id, test, child_program_path(), settings, bench, sender, watch);
      };
    }
    return [id = entry.id, test, settings, sender, on_worker, watch] {
      run_in_process(id, test, settings, test_body(test), sender, on_worker, watch);
    };
  };

  auto thread = platform::Thread::start(test.name.text, worker_stack_size(), make_job(true));
  if (thread) return std::move(*thread);
  if (thread.error().kind() == platform::ErrorKind::would_block) {
    make_job(false)();
    return std::nullopt;
  }
  panic("failed to spawn thread to run test: " + thread.error().render());
}

}  // namespace runner
