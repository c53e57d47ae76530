#include "runner/execute/result_channel.hpp"

namespace runner {

void ResultChannel::send(TestCompletion completion) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(completion));
  }
  arrived_.notify_one();
}

TestCompletion ResultChannel::receive() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [&] { return !queue_.empty(); });
  TestCompletion completion = std::move(queue_.front());
  queue_.pop_front();
  return completion;
}

std::optional<TestCompletion> ResultChannel::receive_until(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return std::nullopt;
  TestCompletion completion = std::move(queue_.front());
  queue_.pop_front();
  return completion;
}

}  // namespace runner
