// The Windows brain launcher: CreateProcessW of this very program, each
// brain put in the broker's job object (kill on job close) before it runs,
// so every brain dies with its broker. The launcher keeps the process
// handles, on which the broker waits for deaths.
#pragma once

#include <map>

#include "platform/win32/handle.hpp"
#include "platform/win32/windows.hpp"
#include "vant/brain_launcher.hpp"

namespace vant {

using platform::win32::UniqueHandle;

class Win32BrainLauncher final : public BrainLauncher {
 public:
  // `home_dir` and `notify_write` are inheritable; `job` kills its
  // processes when its last handle closes.
  Win32BrainLauncher(HANDLE home_dir, HANDLE notify_write, HANDLE job) noexcept
      : home_dir_(home_dir), notify_write_(notify_write), job_(job) {}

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
  HANDLE job_;
  std::map<Pid, UniqueHandle> children_;
};

}  // namespace vant
