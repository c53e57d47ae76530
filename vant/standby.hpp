// The standby brain: a brain started ahead of need, up and idle, whose
// breadcrumb already lies written in its own temporary file in the home.
// Promotion moves that file into place as brain.ready in one atomic step, so a
// brain that dies (or is stopped) is replaced, and announced, as soon as the
// broker learns of it: no process is started and no file written on that
// path. The standby is a child of the broker, never of a brain, so a tree
// kill of the active brain cannot reach it; like every brain it dies with
// the broker. A standby that dies is replaced, after a growing delay when
// standbys keep dying young.
#pragma once

#include <optional>
#include <string>

#include "vant/backoff.hpp"
#include "vant/brain_launcher.hpp"
#include "vant/home_dir.hpp"

namespace vant {

class Standby {
 public:
  Standby(const Home& home, BrainLauncher& launcher) noexcept : home_(home), launcher_(launcher) {}
  Standby(const Standby&) = delete;
  Standby& operator=(const Standby&) = delete;
  ~Standby() { stop(); }

  // Makes sure a standby for `generation` exists or is starting. One for
  // another generation is ended first; a new one is started only when
  // `may_start` says so and after its back-off. Then removes the breadcrumb
  // that the last promotion replaced.
  void keep(unsigned generation, Clock::time_point now, bool may_start);
  // When keep() will start the standby that its back-off holds back.
  std::optional<Clock::time_point> restart_at() const noexcept {
    return pid_ == 0 ? restart_at_ : std::nullopt;
  }

  // A child of the broker ended; true when it was the standby.
  bool on_exit(Pid pid, Clock::time_point now) noexcept;
  // A brain reported itself up (its breadcrumb file is written); true when
  // it was the standby.
  bool on_up(Pid pid) noexcept;

  bool exists() const noexcept { return pid_ != 0; }
  bool up() const noexcept { return up_; }
  unsigned generation() const noexcept { return generation_; }

  // Publishes the standby's breadcrumb as brain.ready and hands its process
  // to the caller as the active brain. Nothing when it is not up, or when
  // its breadcrumb cannot be published (it is then ended): the caller starts
  // a brain of its own. This is the path a dead brain's replacement waits
  // for, so it makes no check beyond the exchange itself: a standby killed
  // at the same moment as the active brain may be promoted before its own
  // death is seen, and is then replaced like any brain that died young.
  std::optional<Pid> promote() noexcept;
  // Ends the standby and removes its unpublished breadcrumb (and a replaced
  // one still waiting for keep()).
  void stop() noexcept;

 private:
  void start(unsigned generation, Clock::time_point now);
  void forget() noexcept;
  void remove_replaced() noexcept;

  const Home& home_;
  BrainLauncher& launcher_;
  Pid pid_ = 0;
  unsigned generation_ = 0;
  bool up_ = false;
  Clock::time_point started_{};
  int fast_deaths_ = 0;
  std::optional<Clock::time_point> restart_at_;
  // The standby's breadcrumb file, written by the standby before it is up.
  std::string prepared_;
  // The file that holds the breadcrumb replaced by the last promotion.
  std::string replaced_;
};

}  // namespace vant
