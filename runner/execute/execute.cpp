#include "runner/execute/execute.hpp"

#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "runner/core/capture.hpp"
#include "runner/execute/classify.hpp"
#include "runner/execute/hang_watch.hpp"
#include "runner/execute/launch.hpp"
#include "runner/execute/result_channel.hpp"
#include "runner/execute/thread_config.hpp"
#include "runner/select/select.hpp"
#include "runner/select/shuffle.hpp"

namespace runner {
namespace {

using Clock = PoolTime::Clock;

// Points into the run list, which outlives the loop: a queue entry lives until
// its deadline passes, so across a long run of quick tests it must stay small.
struct Deadline {
  const RunEntry* entry;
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

// The test's watch when tests are bounded, else null.
std::shared_ptr<TestWatch> watch_of(Execution& run, const RunEntry& entry) {
  return run.hangs != nullptr ? run.hangs->watch(entry.id, entry.test) : nullptr;
}

// Starts the entry; its job shares the ownership of the run list.
std::optional<platform::Thread> launch(Execution& run, const RunEntry& entry, bool force_ignore,
                                       std::shared_ptr<TestWatch> watch) {
  return launch_test(run.options, force_ignore, std::shared_ptr<const RunEntry>(run.list, &entry),
                     run.strategy, run.channel, std::move(watch));
}

// A completion the watch sent for a hung test: its worker still runs and is
// never waited for, and the run stops after it.
bool is_hung(const Execution& run, const TestCompletion& completion) {
  return run.hangs != nullptr && run.hangs->is_hung(completion.id);
}

bool stops_run(const RunOptions& options, const TestOutcome& outcome) {
  return options.fail_fast && is_failure(outcome);
}

// Waits for the worker and applies the joining rule to the completion.
void join_worker(std::optional<platform::Thread>& worker, TestCompletion& completion) {
  if (!worker || !worker->joinable()) return;
  const bool escaped = worker->join() != nullptr;
  completion.outcome = apply_joining_rule(std::move(completion.outcome), escaped);
}

// Both loops return whether fail-fast stopped the run.
IoValue<bool> run_serial(Execution& run, const std::vector<RunEntry>& tests) {
  for (const RunEntry& entry : tests) {
    if (auto sent = run.dispatch(event::TestStarted{&entry.test}); !sent) {
      return std::unexpected(sent.error());
    }
    auto worker = launch(run, entry, run.force_ignore, watch_of(run, entry));
    TestCompletion completion = run.channel->receive();
    const bool hung = is_hung(run, completion);
    if (hung) {
      worker.reset();
    } else {
      join_worker(worker, completion);
    }
    const bool stop = hung || stops_run(run.options, completion.outcome);
    if (auto sent = run.dispatch(event::TestCompleted{std::move(completion)}); !sent) {
      return std::unexpected(sent.error());
    }
    if (stop) return true;
  }
  return false;
}

IoValue<bool> run_pool(Execution& run, const std::vector<RunEntry>& tests, std::size_t thread_count,
                       Duration period, PoolTime& time) {
  std::deque<const RunEntry*> pending;
  for (const RunEntry& entry : tests) pending.push_back(&entry);
  std::map<std::size_t, std::optional<platform::Thread>> running;
  std::deque<Deadline> deadlines;
  std::size_t in_flight = 0;

  while (in_flight > 0 || !pending.empty()) {
    while (in_flight < thread_count && !pending.empty()) {
      const RunEntry& entry = *pending.front();
      pending.pop_front();
      const auto deadline = time.now() + period;
      if (auto sent = run.dispatch(event::TestStarted{&entry.test}); !sent)
        return std::unexpected(sent.error());
      running[entry.id] = launch(run, entry, run.force_ignore, watch_of(run, entry));
      deadlines.push_back(Deadline{&entry, deadline});
      ++in_flight;
    }

    std::optional<TestCompletion> completion;
    while (!completion) {
      if (deadlines.empty()) {
        completion = run.channel->receive();
        break;
      }
      completion = time.receive_until(*run.channel, deadlines.front().when);
      const auto now = time.now();
      while (!deadlines.empty() && deadlines.front().when <= now) {
        const RunEntry& expired = *deadlines.front().entry;
        deadlines.pop_front();
        if (running.contains(expired.id)) {
          if (auto sent = run.dispatch(event::TestTimedOut{&expired.test}); !sent) {
            return std::unexpected(sent.error());
          }
        }
      }
    }

    auto worker = running.extract(completion->id);
    const bool hung = is_hung(run, *completion);
    if (!worker.empty() && !hung) join_worker(worker.mapped(), *completion);
    // Finished tests at the front would only be dropped when their deadline
    // passes; dropping them now keeps the queue as short as the running map
    // in the usual case and the next wait bounded by a test still running.
    while (!deadlines.empty() && !running.contains(deadlines.front().entry->id)) {
      deadlines.pop_front();
    }
    const bool stop = hung || stops_run(run.options, completion->outcome);
    if (auto sent = run.dispatch(event::TestCompleted{std::move(*completion)}); !sent)
      return std::unexpected(sent.error());
    --in_flight;
    if (stop) {
      // Workers still running keep the channel alive through their own
      // sending ends; they are never joined and their results never read.
      for (auto& [id, thread] : running) thread.reset();
      return true;
    }
  }
  return false;
}

IoResult run_benchmarks(Execution& run, const std::vector<RunEntry>& benchmarks) {
  for (const RunEntry& entry : benchmarks) {
    if (auto sent = run.dispatch(event::TestStarted{&entry.test}); !sent) return sent;
    auto worker = launch(run, entry, false, nullptr);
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
  auto list = std::make_shared<RunList>(select_run_list(options, entries));

  if (auto sent = dispatch(event::FilteredOut{list->filtered_out}); !sent) return sent;
  const auto seed = choose_shuffle_seed(options);
  if (auto sent = dispatch(event::Selected{list->selected, seed}); !sent) return sent;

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
  std::optional<HangWatch> hangs;
  if (options.kill_after) run.hangs = &hangs.emplace(*options.kill_after, run.channel);
  const IoValue<bool> stopped = thread_count == 1 ? run_serial(run, list->tests)
                                                  : run_pool(run, list->tests, thread_count,
                                                             settings.long_running_period, *settings.time);
  if (!stopped) return std::unexpected(stopped.error());
  // A fail-fast stop ends the run before any benchmark.
  if (*stopped || !options.run_benchmarks) return {};
  return run_benchmarks(run, list->benchmarks);
}

}  // namespace runner
