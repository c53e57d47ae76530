// The unbounded queue through which workers hand their TestCompletion to the
// driver's thread. Any number of senders (shared owners), one receiver that
// waits without limit or until a deadline, never polling.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "runner/driver/events.hpp"

namespace runner {

class ResultChannel {
 public:
  using Clock = std::chrono::steady_clock;

  // Never blocks, never fails: the queue has no bound.
  void send(TestCompletion completion);
  // Waits until a completion arrives.
  TestCompletion receive();
  // Waits until a completion arrives or `deadline` passes (returns at once
  // when it already has, taking a completion that is there).
  std::optional<TestCompletion> receive_until(Clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<TestCompletion> queue_;
};

// Every worker and the driver hold the channel together; it lives as long
// as its last holder, so a worker still running after the driver stopped
// reading can always deliver.
using ResultSender = std::shared_ptr<ResultChannel>;

}  // namespace runner
