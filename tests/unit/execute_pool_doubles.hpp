// Test doubles for the worker pool: a pool clock the test advances by hand
// and a gate a test body waits on until an event of the run opens it. With
// both, which test gets a long-running warning, and when, follows from the
// test's own steps instead of from real sleeps against short periods.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "runner/core/test_case.hpp"
#include "runner/execute/pool_time.hpp"

namespace pool_doubles {

using Clock = runner::PoolTime::Clock;

// Time stands still until advance(); any thread may advance it.
class FakePoolTime final : public runner::PoolTime {
 public:
  Clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  void advance(Clock::duration step) {
    std::lock_guard lock(mutex_);
    now_ += step;
  }

  // Looks at the channel in short real-time slices so that an advance made
  // on another thread ends the wait; whether the deadline has passed is
  // decided by the fake time alone.
  std::optional<runner::TestCompletion> receive_until(runner::ResultChannel& channel,
                                                      Clock::time_point deadline) override {
    while (now() < deadline) {
      if (auto completion = channel.receive_until(Clock::now() + SLICE)) return completion;
    }
    return channel.receive_until(Clock::time_point{});
  }

 private:
  static constexpr auto SLICE = std::chrono::milliseconds(1);

  std::mutex mutex_;
  Clock::time_point now_{};
};

// Shut until open() is called; a wait gives up after a generous real-time
// limit, so a run whose event never comes fails instead of hanging.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

  bool wait() {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, LIMIT, [this] { return open_; });
  }

 private:
  static constexpr auto LIMIT = std::chrono::seconds(30);

  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A body's failure message when a gate it waited on never opened.
inline runner::BodyResult never_opened(const std::string& gate) { return "gate never opened: " + gate; }

}  // namespace pool_doubles
