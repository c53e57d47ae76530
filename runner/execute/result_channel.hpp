// The unbounded queue through which workers hand their TestCompletion to the
// driver's thread. Any number of senders (shared owners), one receiver that
// waits without limit or until a deadline, never polling. Completions arrive
// in the order they were sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "runner/events/events.hpp"

namespace runner {

class ResultChannel {
 public:
  using Clock = std::chrono::steady_clock;

  ResultChannel();

  // Never blocks, never fails: the queue has no bound.
  void send(TestCompletion completion);
  // Waits until a completion arrives.
  TestCompletion receive();
  // Waits until a completion arrives or `deadline` passes (returns at once
  // when it already has, taking a completion that is there).
  std::optional<TestCompletion> receive_until(Clock::time_point deadline);

 private:
  static constexpr std::size_t INITIAL_CAPACITY = 64;

  // The receiver's side, touched only by the receiving thread.
  TestCompletion take_from_inbox();
  // Called with the lock held and the queue not empty.
  void refill_inbox();

  std::mutex mutex_;
  std::condition_variable arrived_;
  // What senders have added since the receiver last took the queue.
  std::vector<TestCompletion> queue_;
  // Taken from the queue in one swap, read from `next_` on; both vectors
  // keep their capacity, so a steady run allocates nothing here.
  std::vector<TestCompletion> inbox_;
  std::size_t next_ = 0;
};

// Every worker and the driver hold the channel together; it lives as long
// as its last holder, so a worker still running after the driver stopped
// reading can always deliver.
using SharedResultChannel = std::shared_ptr<ResultChannel>;

}  // namespace runner
