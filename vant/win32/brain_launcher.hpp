// The Windows brain launcher: CreateProcessW of this very program, each
// brain put in the broker's job object (kill on job close) before it runs,
// so every brain dies with its broker. The launcher keeps the process
// handles, on which the broker waits for deaths.
#pragma once

#include <map>

#include "platform/win32/handle.hpp"
#include "platform/win32/job_object.hpp"
#include "platform/win32/windows.hpp"
#include "vant/brain_launcher.hpp"
#include "vant/fault_set.hpp"

namespace vant {

using platform::win32::UniqueHandle;

class Win32BrainLauncher final : public BrainLauncher {
 public:
  // `home_dir` and `notify_write` are inheritable; `job` kills its
  // processes when its last handle closes. `faults` says whether brains
  // stay out of the job (brain-outlives-broker-kill) and keep the broker's
  // standard output (brain-session-worker).
  Win32BrainLauncher(HANDLE home_dir, HANDLE notify_write, const platform::win32::Job& job,
                     const FaultSet& faults) noexcept
      : home_dir_(home_dir), notify_write_(notify_write), job_(job), faults_(faults) {}

  Outcome<Pid> launch(const BrainPlan& plan) override;
  void end(Pid pid) noexcept override;

  // The live children's process handles, to wait on.
  const std::map<Pid, UniqueHandle>& children() const noexcept { return children_; }
  // Forgets a child that has ended (its handle is closed).
  void reap(Pid pid) noexcept { children_.erase(pid); }
  // Forgets a child without ending it.
  void release(Pid pid) noexcept { children_.erase(pid); }

 private:
  HANDLE home_dir_;
  HANDLE notify_write_;
  const platform::win32::Job& job_;
  FaultSet faults_;
  std::map<Pid, UniqueHandle> children_;
};

}  // namespace vant
