// The POSIX brain launcher: fork and exec of /proc/self/exe, tied to the
// broker's life by PR_SET_PDEATHSIG (not under brain-outlives-broker-kill).
#pragma once

#include <signal.h>

#include "vant/brain_launcher.hpp"
#include "vant/fault_set.hpp"

namespace vant {

class PosixBrainLauncher final : public BrainLauncher {
 public:
  // Every brain gets the home directory and the write end of the broker's
  // notification pipe; it starts with `child_mask` as its signal mask.
  // `faults` says whether brains outlive a broker killed outright and keep
  // the broker's standard output.
  PosixBrainLauncher(int home_dir, int notify_write, const sigset_t& child_mask,
                     const FaultSet& faults) noexcept
      : home_dir_(home_dir), notify_write_(notify_write), child_mask_(child_mask), faults_(faults) {}

  Outcome<Pid> launch(const BrainPlan& plan) override;
  void end(Pid pid) noexcept override;

 private:
  int home_dir_;
  int notify_write_;
  sigset_t child_mask_;
  FaultSet faults_;
};

}  // namespace vant
