// The time the worker pool reads: now() for the long-running deadlines and
// the bounded wait for the next completion on the result channel. The real
// source is the steady clock; tests put in a clock they advance themselves.
#pragma once

#include <optional>

#include "runner/execute/result_channel.hpp"

namespace runner {

class PoolTime {
 public:
  using Clock = ResultChannel::Clock;

  virtual ~PoolTime() = default;
  virtual Clock::time_point now() = 0;
  // Waits until a completion arrives on `channel` or this source's time
  // reaches `deadline`; takes a completion that is already there even when
  // the deadline has passed.
  virtual std::optional<TestCompletion> receive_until(ResultChannel& channel, Clock::time_point deadline) = 0;
};

// The steady clock and the channel's own timed wait.
PoolTime& steady_pool_time();

}  // namespace runner
