// Starting and ending brain processes (`vant daemon brain`), children of the
// broker. The supervisor and its standby touch processes only through this,
// so process creation lives in one backend file (posix/brain_launcher.cpp).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>

#include "vant/vant_error.hpp"

namespace vant {

// What a brain does with its breadcrumb once it is up.
enum class BrainRole : std::uint8_t {
  announce,  // writes brain.ready
  silent,    // writes nothing (no-ready, or left to the broker's stand-in)
  standby,   // writes it to its own temporary file only; promotion publishes it
};

struct BrainPlan {
  unsigned generation = 0;
  BrainRole role = BrainRole::announce;
  // Not tied to the broker's life: only under the broker-exit faults.
  bool outlives_broker = false;
};

class BrainLauncher {
 public:
  // Every brain gets the home directory and the write end of the broker's
  // notification pipe; it starts with `child_mask` as its signal mask.
  BrainLauncher(int home_dir, int notify_write, const sigset_t& child_mask) noexcept
      : home_dir_(home_dir), notify_write_(notify_write), child_mask_(child_mask) {}

  // Starts a brain; returns its pid once the process exists. Unless it
  // outlives the broker, the brain is killed when the broker dies.
  Outcome<pid_t> launch(const BrainPlan& plan) const;
  // Kills the brain and reaps it: its pid is free when this returns.
  void end(pid_t pid) const noexcept;

 private:
  int home_dir_;
  int notify_write_;
  sigset_t child_mask_;
};

}  // namespace vant
