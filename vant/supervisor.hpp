// The supervisor inside the broker: keeps one active brain, a child of the
// broker, and replaces it when it dies, from the standby brain when there is
// one (see standby.hpp), else by starting a brain; it backs off only when
// brains die in a tight loop, and applies the supervisor-side faults.
//
// A brain that is stopped (SIGSTOP and the like) does no work, and a tree
// kill stops the tree before it kills it: so a stopped active brain is
// replaced from the standby as soon as the standby is up, unless the
// replacement would have to wait anyway (crash-loop back-off, faults), and
// retired. A retired brain that is continued is ended, so never two brains
// work at once; one that is killed is simply reaped.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "vant/backoff.hpp"
#include "vant/brain_launcher.hpp"
#include "vant/fault_set.hpp"
#include "vant/home_dir.hpp"
#include "vant/standby_pool.hpp"

namespace vant {

// status-drop-on-brain-death: the longest a respawn waits for a status probe
// to have seen that no brain is alive.
inline constexpr auto DROP_HOLD_MAX = std::chrono::milliseconds(2000);

class Supervisor {
 public:
  Supervisor(const FaultSet& faults, const Home& home, BrainLauncher& launcher, StandbyPlan standbys = {});
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;
  ~Supervisor();  // stop()

  // Starts the first brain.
  void start(Clock::time_point now);
  // A child of the broker was reaped.
  void on_child_exit(Pid pid, Clock::time_point now);
  // A child of the broker was stopped, or continued after a stop.
  void on_child_stop(Pid pid, Clock::time_point now);
  void on_child_continue(Pid pid) noexcept;
  // A brain reported that it is up. True when it is the active brain.
  bool on_ready(Pid pid) noexcept;
  // Brings up the next brain once it is due and keeps the standby; called
  // after every event and whenever wake_at() has come.
  void tick(Clock::time_point now);
  // When tick() has timed work to do; nothing while it only waits for an event.
  std::optional<Clock::time_point> wake_at() const noexcept;

  // The active brain once it is up (so its breadcrumb, if it writes one, is
  // published), while it is alive and not being killed; else 0.
  Pid live_brain() const noexcept;
  Pid brain() const noexcept { return brain_; }
  unsigned generation() const noexcept { return generation_; }
  // The active brain was started to outlive the broker (broker-exit faults).
  bool brain_outlives_broker() const noexcept;
  // A breadcrumb has been published in the home: an announcing brain
  // reported itself up, or a standby was promoted. From then on brain.ready
  // is only ever replaced, never removed, while the broker runs.
  bool breadcrumb_published() const noexcept { return published_; }
  // An active brain (or one retired after a stop) has died since the start.
  bool brain_died() const noexcept { return brain_died_; }
  // status-drop-on-brain-death: a probe has been told no brain is alive, so
  // the held-back respawn may go ahead.
  void drop_seen(Clock::time_point now) noexcept;
  // A status probe arrived (the standbys' quiet starts again).
  void note_probe(Clock::time_point now) noexcept { standby_.note_probe(now); }

  // Ends the active brain, the standby and the retired brains.
  void stop() noexcept;
  // Lets go of the active brain without killing it; ends the others.
  void release() noexcept;

 private:
  bool outlives_broker(unsigned generation) const noexcept;
  // Whether the next brain is to come from a standby: not when it must
  // outlive the broker, nor under the faults where no announced brain follows.
  bool standby_wanted() const noexcept;
  // A respawn is due but waits for the standby to report itself up.
  bool awaiting_standby() const noexcept;
  // The active brain was launched and has not yet reported itself up. No
  // standby is started meanwhile: the two would compete for the machine on
  // the path of the first announcement (a standby already there is kept).
  bool brain_starting() const noexcept;
  void bring_up(Clock::time_point now);
  void launch_brain(Clock::time_point now);
  void activate(Pid pid, unsigned generation, bool up, Clock::time_point now) noexcept;
  // Promotes the standby in place of a stopped active brain when it may.
  void replace_stopped(Clock::time_point now);
  void end_retired() noexcept;

  FaultSet faults_;
  const Home& home_;
  BrainLauncher& launcher_;
  StandbyPool standby_;
  Pid brain_ = 0;
  bool brain_up_ = false;
  bool brain_stopped_ = false;
  bool published_ = false;
  bool brain_died_ = false;
  unsigned generation_ = 0;
  Clock::time_point started_{};
  int fast_deaths_ = 0;
  std::optional<Clock::time_point> respawn_at_;
  Clock::time_point died_{};
  Clock::duration backoff_{};
  bool waiting_for_drop_probe_ = false;
  bool drop_seen_ = false;
  // Stopped brains replaced by the standby, until they are reaped.
  std::vector<Pid> retired_;
};

}  // namespace vant
