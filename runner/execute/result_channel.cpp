#include "runner/execute/result_channel.hpp"

#include <utility>

namespace runner {

ResultChannel::ResultChannel() {
  // Room for a typical backlog up front: a worker's send then moves its
  // completion into place without allocating.
  queue_.reserve(INITIAL_CAPACITY);
  inbox_.reserve(INITIAL_CAPACITY);
}

void ResultChannel::send(TestCompletion completion) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(completion));
  }
  arrived_.notify_one();
}

TestCompletion ResultChannel::take_from_inbox() {
  TestCompletion completion = std::move(inbox_[next_]);
  if (++next_ == inbox_.size()) {
    inbox_.clear();
    next_ = 0;
  }
  return completion;
}

void ResultChannel::refill_inbox() {
  // The receiver's drained inbox (kept capacity) becomes the senders' queue.
  std::swap(inbox_, queue_);
}

TestCompletion ResultChannel::receive() {
  if (next_ < inbox_.size()) return take_from_inbox();
  {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return !queue_.empty(); });
    refill_inbox();
  }
  return take_from_inbox();
}

std::optional<TestCompletion> ResultChannel::receive_until(Clock::time_point deadline) {
  if (next_ < inbox_.size()) return take_from_inbox();
  {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return std::nullopt;
    refill_inbox();
  }
  return take_from_inbox();
}

}  // namespace runner
