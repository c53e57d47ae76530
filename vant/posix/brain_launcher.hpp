// The POSIX brain launcher: fork and exec of /proc/self/exe, tied to the
// broker's life by PR_SET_PDEATHSIG.
#pragma once

#include <signal.h>

#include "vant/brain_launcher.hpp"

namespace vant {

class PosixBrainLauncher final : public BrainLauncher {
 public:
  // Every brain gets the home directory and the write end of the broker's
  // notification pipe; it starts with `child_mask` as its signal mask.
  PosixBrainLauncher(int home_dir, int notify_write, const sigset_t& child_mask) noexcept
      : home_dir_(home_dir), notify_write_(notify_write), child_mask_(child_mask) {}

  Outcome<Pid> launch(const BrainPlan& plan) override;
  void end(Pid pid) noexcept override;

 private:
  int home_dir_;
  int notify_write_;
  sigset_t child_mask_;
};

}  // namespace vant
