#include "runner/execute/execute.hpp"

#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "runner/core/capture.hpp"
#include "runner/execute/classify.hpp"
#include "runner/execute/hang_watch.hpp"
#include "runner/execute/job_queue.hpp"
#include "runner/execute/launch.hpp"
#include "runner/execute/result_channel.hpp"
#include "runner/execute/thread_config.hpp"
#include "runner/select/select.hpp"
#include "runner/select/shuffle.hpp"

namespace runner {
namespace {

using Clock = PoolTime::Clock;

// A test that runs past the long-running period gets its timed-out event; a
// queue entry lives until its deadline passes, so across a long run of quick
// tests it must stay small.
struct Deadline {
  std::size_t id;
  const TestCase* test;
  std::uint32_t instance;
  Clock::time_point when;
};

// Shared state of one execution: options, run list, channel and the
// dispatcher. Events and completions point into the run list, which no one
// changes while the run lasts.
struct Execution {
  const RunOptions& options;
  std::shared_ptr<const RunList> list;
  const RunEventHandler& dispatch;
  Strategy strategy;
  bool force_ignore;
  std::shared_ptr<ResultChannel> channel = std::make_shared<ResultChannel>();
  HangWatch* hangs = nullptr;  // with TESTRUN_KILL_AFTER only
};

// The job's watch when tests are bounded, else null.
std::shared_ptr<TestWatch> watch_of(Execution& run, const Job& job) {
  return run.hangs != nullptr
             ? run.hangs->watch(job.tag.id, job.entry->test, job.tag.instance, job.tag.attempt)
             : nullptr;
}

// Starts the job; it shares the ownership of the run list.
std::optional<platform::Thread> launch(Execution& run, const Job& job, bool force_ignore,
                                       std::shared_ptr<TestWatch> watch) {
  return launch_test(run.options, force_ignore, std::shared_ptr<const RunEntry>(run.list, job.entry), job.tag,
                     run.strategy, run.channel, std::move(watch));
}

// A completion the watch sent for a hung test: its worker still runs and is
// never waited for, and the run stops after it.
bool is_hung(const Execution& run, const TestCompletion& completion) {
  return run.hangs != nullptr && run.hangs->is_hung(completion.id);
}

bool stops_run(const RunOptions& options, const TestCompletion& completion) {
  if (!options.fail_fast) return false;
  return is_failure(completion.outcome) ||
         (options.repeat.flaky == FlakyPolicy::fail && is_flaky(completion));
}

// Waits for the worker and applies the joining rule to the completion.
void join_worker(std::optional<platform::Thread>& worker, TestCompletion& completion) {
  if (!worker || !worker->joinable()) return;
  const bool escaped = worker->join() != nullptr;
  completion.outcome = apply_joining_rule(std::move(completion.outcome), escaped);
}

// What a completion means: an attempt that failed with attempts left is
// reported as retried and its next attempt queued (nothing more to do);
// otherwise the completion is the test's last, carrying its failed attempts,
// and is reported as its result. Returns whether the run stops after it.
IoValue<bool> settle(Execution& run, JobQueue& queue, Job job, TestCompletion completion, bool hung) {
  const RepeatSettings& repeat = run.options.repeat;
  if (!hung && is_failure(completion.outcome) && completion.attempt <= repeat.retries &&
      !job.entry->test.is_benchmark()) {
    RunEvent event = event::AttemptFailed{std::move(completion), repeat.retries + 1};
    if (auto sent = run.dispatch(event); !sent) return std::unexpected(sent.error());
    job.failed_attempts.push_back(std::move(std::get<event::AttemptFailed>(event).completion));
    ++job.tag.attempt;
    queue.retry(std::move(job));
    return false;
  }
  completion.failed_attempts = std::move(job.failed_attempts);
  const bool stop = hung || stops_run(run.options, completion);
  if (auto sent = run.dispatch(event::TestCompleted{std::move(completion)}); !sent) {
    return std::unexpected(sent.error());
  }
  return stop;
}

// Both loops return whether fail-fast stopped the run.
IoValue<bool> run_serial(Execution& run, JobQueue& queue, PoolTime& time) {
  while (auto job = queue.next(time.now())) {
    if (auto sent = run.dispatch(event::TestStarted{&job->entry->test, job->tag.instance}); !sent) {
      return std::unexpected(sent.error());
    }
    auto worker = launch(run, *job, run.force_ignore, watch_of(run, *job));
    TestCompletion completion = run.channel->receive();
    const bool hung = is_hung(run, completion);
    if (hung) {
      worker.reset();
    } else {
      join_worker(worker, completion);
    }
    const IoValue<bool> stop = settle(run, queue, std::move(*job), std::move(completion), hung);
    if (!stop) return stop;
    if (*stop) return true;
  }
  return false;
}

// A job the pool has started, and its worker.
struct Running {
  Job job;
  std::optional<platform::Thread> worker;
};

IoValue<bool> run_pool(Execution& run, JobQueue& queue, std::size_t thread_count, Duration period,
                       PoolTime& time) {
  std::map<std::size_t, Running> running;
  std::deque<Deadline> deadlines;
  bool queue_empty = false;

  while (true) {
    while (running.size() < thread_count && !queue_empty) {
      auto job = queue.next(time.now());
      if (!job) {
        queue_empty = true;
        break;
      }
      const auto deadline = time.now() + period;
      if (auto sent = run.dispatch(event::TestStarted{&job->entry->test, job->tag.instance}); !sent)
        return std::unexpected(sent.error());
      auto worker = launch(run, *job, run.force_ignore, watch_of(run, *job));
      deadlines.push_back(Deadline{job->tag.id, &job->entry->test, job->tag.instance, deadline});
      const std::size_t id = job->tag.id;
      running.emplace(id, Running{std::move(*job), std::move(worker)});
    }
    if (running.empty()) return false;

    std::optional<TestCompletion> completion;
    while (!completion) {
      if (deadlines.empty()) {
        completion = run.channel->receive();
        break;
      }
      completion = time.receive_until(*run.channel, deadlines.front().when);
      const auto now = time.now();
      while (!deadlines.empty() && deadlines.front().when <= now) {
        const Deadline expired = deadlines.front();
        deadlines.pop_front();
        if (running.contains(expired.id)) {
          if (auto sent = run.dispatch(event::TestTimedOut{expired.test, expired.instance}); !sent) {
            return std::unexpected(sent.error());
          }
        }
      }
    }

    auto node = running.extract(completion->id);
    const bool hung = is_hung(run, *completion);
    if (!hung) join_worker(node.mapped().worker, *completion);
    // Finished tests at the front would only be dropped when their deadline
    // passes; dropping them now keeps the queue as short as the running map
    // in the usual case and the next wait bounded by a test still running.
    while (!deadlines.empty() && !running.contains(deadlines.front().id)) {
      deadlines.pop_front();
    }
    const IoValue<bool> stop = settle(run, queue, std::move(node.mapped().job), std::move(*completion), hung);
    if (!stop) return stop;
    // A retry may follow a queue that had run dry.
    queue_empty = false;
    if (*stop) {
      // Workers still running keep the channel alive through their own
      // sending ends; they are never joined and their results never read.
      for (auto& [id, started] : running) started.worker.reset();
      return true;
    }
  }
}

IoResult run_benchmarks(Execution& run, const std::vector<RunEntry>& benchmarks) {
  for (const RunEntry& entry : benchmarks) {
    if (auto sent = run.dispatch(event::TestStarted{&entry.test}); !sent) return sent;
    auto worker = launch(run, Job{&entry, JobTag{entry.id, 0, 1}, {}}, false, nullptr);
    TestCompletion completion = run.channel->receive();
    join_worker(worker, completion);
    if (auto sent = run.dispatch(event::TestCompleted{std::move(completion)}); !sent) return sent;
  }
  return {};
}

}  // namespace

IoResult execute_tests(const RunOptions& options, std::span<const TestCase> entries,
                       const RunEventHandler& dispatch, const ExecuteSettings& settings) {
  install_stream_capture();
  const std::optional<StressPlan>& stress = options.repeat.stress;
  // A sharded stress run shares out the instances, not the tests: every
  // shard runs every test, each its share of the instances.
  std::optional<RunOptions> unsharded;
  if (stress && options.shard) unsharded.emplace(options).shard.reset();
  auto list = std::make_shared<RunList>(select_run_list(unsharded ? *unsharded : options, entries));

  if (auto sent = dispatch(event::FilteredOut{list->filtered_out}); !sent) return sent;
  const auto seed = choose_shuffle_seed(options);
  const std::size_t thread_count = run_thread_count(options);
  if (seed) shuffle_run_order(*seed, list->tests);

  Execution run{
      .options = options,
      .list = list,
      .dispatch = dispatch,
      .strategy = options.panic_aborts && !options.force_run_in_process ? Strategy::out_of_process
                                                                        : Strategy::in_process,
      .force_ignore = !options.run_tests || list->report_tests_as_ignored,
  };
  JobQueue queue(list->tests, stress, stress ? options.shard : std::nullopt, run.force_ignore,
                 settings.time->now());
  // A stress run bounded by time cannot know its count: it gives the tests'.
  const std::size_t count =
      stress ? queue.planned().value_or(list->tests.size()) + list->benchmarks.size() : list->selected;
  if (auto sent = dispatch(event::Selected{count, seed}); !sent) return sent;

  std::optional<HangWatch> hangs;
  if (options.kill_after) run.hangs = &hangs.emplace(*options.kill_after, run.channel);
  const IoValue<bool> stopped =
      thread_count == 1 ? run_serial(run, queue, *settings.time)
                        : run_pool(run, queue, thread_count, settings.long_running_period, *settings.time);
  if (!stopped) return std::unexpected(stopped.error());
  // A fail-fast stop ends the run before any benchmark.
  if (*stopped || !options.run_benchmarks) return {};
  return run_benchmarks(run, list->benchmarks);
}

}  // namespace runner
