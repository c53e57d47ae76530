// The supervisor inside the broker: starts brains as children of the broker,
// replaces a dead brain at once (backing off only when brains die in a tight
// loop), and applies the supervisor-side faults.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>

#include "vant/fault_set.hpp"
#include "vant/home_dir.hpp"

namespace vant {

using Clock = std::chrono::steady_clock;

// A brain that lives shorter than this counts as a fast death.
inline constexpr auto FAST_DEATH = std::chrono::milliseconds(100);
// Fast deaths in a row that are still replaced at once.
inline constexpr int FAST_DEATHS_BEFORE_BACKOFF = 3;
inline constexpr auto BACKOFF_FIRST = std::chrono::milliseconds(100);
inline constexpr auto BACKOFF_MAX = std::chrono::milliseconds(1600);
// status-drop-on-brain-death: the longest a respawn waits for a status probe
// to have seen that no brain is alive.
inline constexpr auto DROP_HOLD_MAX = std::chrono::milliseconds(2000);

// The delay before the next brain after `fast_deaths` fast deaths in a row.
Clock::duration respawn_delay(int fast_deaths) noexcept;

class Supervisor {
 public:
  // `notify_write` is the pipe end every brain reports readiness on;
  // `child_mask` the signal mask a brain starts with.
  Supervisor(const FaultSet& faults, const Home& home, int notify_write, const sigset_t& child_mask);
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;
  ~Supervisor();  // stop()

  void start(Clock::time_point now);
  // A child of the broker was reaped.
  void on_child_exit(pid_t pid, Clock::time_point now);
  // A brain reported that it is up. True when it is the current brain.
  bool on_ready(pid_t pid) noexcept;
  std::optional<Clock::time_point> respawn_at() const noexcept { return respawn_at_; }
  void respawn_if_due(Clock::time_point now);

  // The current brain when it is alive and not being killed, else 0.
  pid_t live_brain() const noexcept;
  pid_t brain() const noexcept { return brain_; }
  unsigned generation() const noexcept { return generation_; }
  // The current brain was started to outlive the broker (broker-exit faults).
  bool brain_outlives_broker() const noexcept;
  // status-drop-on-brain-death: a probe has been told no brain is alive, so
  // the held-back respawn may go ahead.
  void drop_seen(Clock::time_point now) noexcept;

  // Kills and reaps the current brain.
  void stop() noexcept;
  // Lets go of the current brain without killing it.
  void release() noexcept { brain_ = 0; respawn_at_.reset(); }

 private:
  void spawn(Clock::time_point now);
  bool outlives_broker(unsigned generation) const noexcept;

  FaultSet faults_;
  const Home& home_;
  int notify_write_;
  sigset_t child_mask_;
  pid_t brain_ = 0;
  unsigned generation_ = 0;
  Clock::time_point started_{};
  int fast_deaths_ = 0;
  std::optional<Clock::time_point> respawn_at_;
  Clock::time_point died_{};
  Clock::duration backoff_{};
  bool waiting_for_drop_probe_ = false;
  bool drop_seen_ = false;
};

}  // namespace vant
