/*
 * Hands out jobs one at a time: waiting retries first, then a single pass over the list or, in a
 * stress run, round after round until a count or deadline stops it. Sharding numbers the instances
 * in start order, so planned() can compute a shard's share without walking them.
 */
#include "runner/execute/job_queue.hpp"

#include <algorithm>
#include <utility>

namespace runner {
namespace {

// How many of the numbers in [0, end) leave `index` modulo `total`.
std::uint64_t share_below(std::uint64_t end, const Shard& shard) {
  // For 10 numbers over 3 shards, 10 / 3 is 3 and the remainder 1 goes to index 0, giving shares
  // of 4, 3 and 3.
  return end / shard.total + (end % shard.total > shard.index ? 1 : 0);
}

}  // namespace

JobQueue::JobQueue(const std::vector<RunEntry>& tests, const std::optional<StressPlan>& stress,
                   const std::optional<Shard>& shard, bool all_ignored, Clock::time_point start)
    : tests_(tests), stress_(stress), shard_(shard), all_ignored_(all_ignored), next_id_(tests.size()) {
  for (const RunEntry& entry : tests_) {
    if (!reports_ignored(entry)) ++running_tests_;
    // Starts above every listed id, so the ids of retries and instances cannot collide with them.
    next_id_ = std::max(next_id_, entry.id + 1);
  }
  if (stress_ && stress_->duration()) deadline_ = start + *stress_->duration();
}

void JobQueue::retry(Job job) {
  job.tag.id = next_id_++;
  retries_.push_back(std::move(job));
}

std::optional<Job> JobQueue::next(Clock::time_point now) {
  if (!retries_.empty()) {
    Job job = std::move(retries_.front());
    retries_.pop_front();
    return job;
  }
  if (!stress_) {
    if (position_ == tests_.size()) return std::nullopt;
    const RunEntry& entry = tests_[position_++];
    return Job{&entry, JobTag{entry.id, 0, 1}, {}};
  }
  while (true) {
    if (deadline_ && now >= *deadline_) return std::nullopt;
    // With no test that runs, a further round would skip every entry, and as now is fixed for the
    // call, a run bounded by time would never leave the loop.
    if (position_ == tests_.size()) {
      // After the first round only the tests that run come again.
      if (running_tests_ == 0) return std::nullopt;
      position_ = 0;
      ++round_;
    }
    if (const auto* count = stress_->count(); count != nullptr && round_ > *count) return std::nullopt;
    const RunEntry& entry = tests_[position_++];
    const bool ignored = reports_ignored(entry);
    // Skipped before a sequence number is taken, which keeps the numbering in step with planned().
    if (ignored && round_ > 1) continue;
    const std::uint64_t place = sequence_++;
    if (shard_ && place % shard_->total != shard_->index) continue;
    const auto instance = ignored ? std::uint32_t{0} : static_cast<std::uint32_t>(round_);
    return Job{&entry, JobTag{next_id_++, instance, 1}, {}};
  }
}

std::optional<std::size_t> JobQueue::planned() const {
  if (!stress_) return tests_.size();
  const std::uint64_t* count = stress_->count();
  if (count == nullptr) return std::nullopt;
  // The first round holds every test; each later one the tests that run.
  const std::uint64_t end = tests_.size() + (*count - 1) * running_tests_;
  // With 5 tests of which 3 run and a count of 4, end is 5 + 3 * 3 = 14; index 1 of 4 shards gets
  // 3 + 1 = 4.
  return static_cast<std::size_t>(shard_ ? share_below(end, *shard_) : end);
}

}  // namespace runner
