// The Windows brain launcher: CreateProcessW of this very program, each
// brain put in the broker's job object (kill on job close) before it runs,
// so every brain dies with its broker. The launcher keeps the process
// handles, on which the broker waits for deaths.
#pragma once

#include <windows.h>

#include <map>

#include "vant/brain_launcher.hpp"
#include "vant/win32/owned_handle.hpp"

namespace vant {

class Win32BrainLauncher final : public BrainLauncher {
 public:
  // `home_dir` and `notify_write` are inheritable; `job` kills its
  // processes when its last handle closes.
  Win32BrainLauncher(HANDLE home_dir, HANDLE notify_write, HANDLE job) noexcept
      : home_dir_(home_dir), notify_write_(notify_write), job_(job) {}

  Outcome<Pid> launch(const BrainPlan& plan) override;
  void end(Pid pid) noexcept override;

  // The live children's process handles, to wait on.
  const std::map<Pid, OwnedHandle>& children() const noexcept { return children_; }
  // Forgets a child that has ended (its handle is closed).
  void reap(Pid pid) noexcept { children_.erase(pid); }
  // Forgets a child without ending it.
  void release(Pid pid) noexcept { children_.erase(pid); }

 private:
  HANDLE home_dir_;
  HANDLE notify_write_;
  HANDLE job_;
  std::map<Pid, OwnedHandle> children_;
};

// A job object that kills its processes when its last handle closes: the
// broker's, holding every brain that does not outlive it.
Outcome<OwnedHandle> kill_on_close_job();

}  // namespace vant
