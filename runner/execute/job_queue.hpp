// The order in which a run starts its jobs: a retried attempt before
// anything else, then the tests of the run list once each; in a stress run
// (TESTRUN_STRESS) the tests again and again, one instance of each per round
// so that the instances of all tests interleave, until the count is reached
// or the duration has passed. A sharded stress run starts only its shard's
// share of the instances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "runner/events/events.hpp"
#include "runner/execute/launch.hpp"
#include "runner/execute/pool_time.hpp"
#include "runner/options/repetition.hpp"
#include "runner/options/run_options.hpp"
#include "runner/select/select.hpp"

namespace runner {

// One job to start: a test of the run list, which run of it, and the failed
// attempts of the test so far.
struct Job {
  const RunEntry* entry = nullptr;
  JobTag tag;
  std::vector<TestCompletion> failed_attempts;
};

class JobQueue {
 public:
  using Clock = PoolTime::Clock;

  // `tests` outlives the queue. `all_ignored`: every test is reported as
  // ignored (a stress run reports an ignored test once, not per instance).
  JobQueue(const std::vector<RunEntry>& tests, const std::optional<StressPlan>& stress,
           const std::optional<Shard>& shard, bool all_ignored, Clock::time_point start);

  // The next job, or nothing when none is left to start at `now`.
  std::optional<Job> next(Clock::time_point now);
  // Queues the next attempt of a test whose attempt failed; it starts before
  // any other job. The caller has counted the attempt up.
  void retry(Job job);
  // How many jobs the queue gives out, retries left aside: unknown (nothing)
  // for a stress run bounded by time.
  std::optional<std::size_t> planned() const;

 private:
  bool reports_ignored(const RunEntry& entry) const noexcept { return all_ignored_ || entry.test.ignore; }

  const std::vector<RunEntry>& tests_;
  std::optional<StressPlan> stress_;
  std::optional<Shard> shard_;
  bool all_ignored_;
  std::size_t running_tests_ = 0;  // tests that run (not reported as ignored)
  std::optional<Clock::time_point> deadline_;
  std::deque<Job> retries_;
  std::size_t position_ = 0;    // the next test of the list
  std::uint64_t round_ = 1;     // a stress run's instance number
  std::uint64_t sequence_ = 0;  // a stress run's instances so far, all shards alike
  std::size_t next_id_;         // ids past the run list's, for instances and retries
};

}  // namespace runner
