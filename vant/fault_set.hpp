// VANT_FAULT: deliberate misbehaviours of the daemon, so that every failure
// path of the brain-split suite can be driven against a real process. Each
// fault makes its failure deterministic; which process honours it is noted.
#pragma once

#include <cstdint>
#include <string_view>

#include "vant/vant_error.hpp"

namespace vant {

enum class Fault : std::uint8_t {
  no_ready,                       // brain: never writes brain.ready
  no_respawn,                     // supervisor: a dead brain is not replaced
  same_pid,                       // supervisor: rewrites brain.ready with the dead brain's pid, no new brain
  broker_exit_on_ready,           // broker: exits once the first brain is up (breadcrumb only after that)
  broker_exit_after_respawn,      // broker: exits once the respawned brain is up (breadcrumb only after that)
  status_silent,                  // broker: accepts status connections and never answers
  status_drop_on_brain_death,     // broker: says "not running" while no brain is alive; respawn held back
  status_always_running,          // status command: says "daemon: running" without asking anybody
  brain_outlives_broker_kill,     // launcher, brain: brains survive a broker killed outright (for a while)
  brain_session_worker,           // brain: starts a worker outside its tree that holds its output open
  status_hang_after_brain_death,  // broker, status command: status never returns once a brain has died
  stdout_log,                     // broker: logs report-like text, bad UTF-8 to stdout on every brain start
  stdout_flood,                   // broker: the same, then 16 MiB more on every brain start
  brain_own_env_worker,  // brain: as brain_session_worker, with an environment of its own; ignores SIGTERM
  instant_respawn,       // supervisor, launcher, brain: a dead brain is replaced at once, with no
                         // standby, by a brain that outlives the broker (like runit, daemontools)
};

class FaultSet {
 public:
  // Comma-separated names; blanks around names and empty items are ignored.
  // An unknown name is a usage failure.
  static Outcome<FaultSet> parse(std::string_view text);
  // From VANT_FAULT; unset means no faults.
  static Outcome<FaultSet> from_environment();

  bool has(Fault fault) const noexcept { return (bits_ >> static_cast<unsigned>(fault)) & 1u; }
  void add(Fault fault) noexcept { bits_ |= 1u << static_cast<unsigned>(fault); }
  bool empty() const noexcept { return bits_ == 0; }

 private:
  std::uint32_t bits_ = 0;
};

}  // namespace vant
